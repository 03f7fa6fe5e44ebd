#pragma once
// Native message boxes and file choosers, modal to a window. Answers arrive later, on the
// event-loop thread; the loop goes on serving every window while a dialog is open.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app/backend.hpp"

namespace fw {

enum class MessageLevel : uint8_t { Info, Warning, Error, Question };

struct MessageDialog {
  std::string title;  // empty: none
  std::string message;
  MessageLevel level = MessageLevel::Info;
  std::vector<std::string> buttons;  // the affirmative first, which is also the default
  bool operator==(const MessageDialog&) const = default;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
  bool operator==(const FileFilter&) const = default;
};

enum class FileDialogKind : uint8_t { OpenFiles, OpenFolders, Save };

struct FileDialog {
  FileDialogKind kind = FileDialogKind::OpenFiles;
  std::string title;  // empty: the toolkit's own
  std::vector<FileFilter> filters;
  bool multiple = false;
  std::optional<std::string> default_path;  // absolute: a folder to start in, or a file to start at
  bool operator==(const FileDialog&) const = default;
};

class Dialogs {
 public:
  using ButtonChosen = std::function<void(std::optional<size_t> button)>;
  using PathsChosen = std::function<void(std::optional<std::vector<std::string>> paths)>;

  virtual ~Dialogs() = default;
  // `done` gets the index of the button chosen, nothing when the dialog was closed without one.
  virtual void show_message(WindowId parent, const MessageDialog& dialog, ButtonChosen done) = 0;
  // `done` gets the paths chosen, nothing when the dialog was cancelled.
  virtual void show_file_dialog(WindowId parent, const FileDialog& dialog, PathsChosen done) = 0;
};

}  // namespace fw
