#pragma once
// Dialogs as a model: it records every dialog shown and answers as a scripted user would, on the
// loop, as a real dialog's response would arrive. A dialog with no scripted answer stays open until
// the test answers it; closing its window closes it unanswered.
#include <deque>
#include <variant>
#include <vector>

#include "framework/app/dialogs.hpp"

namespace fw {

class HeadlessDialogs : public Dialogs {
 public:
  using Post = std::function<bool(std::function<void()>)>;
  struct Closed {};  // the user closes the dialog without answering
  using Answer = std::variant<Closed, size_t /* button */, std::vector<std::string> /* paths */>;
  struct Shown {
    WindowId parent;
    std::variant<MessageDialog, FileDialog> dialog;
  };

  explicit HeadlessDialogs(Post post) : post_(std::move(post)) {}

  void show_message(WindowId parent, const MessageDialog& dialog, ButtonChosen done) override;
  void show_file_dialog(WindowId parent, const FileDialog& dialog, PathsChosen done) override;
  // The window went away, and its dialogs with it.
  void window_destroyed(WindowId id);

  // --- the user, for tests ---
  // The answer to the next dialog shown; answers queue up in order.
  void script_answer(Answer answer) { scripted_.push_back(std::move(answer)); }
  // Answers the oldest open dialog; false when none is open.
  bool answer_open(Answer answer);
  const std::vector<Shown>& shown() const { return shown_; }
  size_t open_count() const { return open_.size(); }

 private:
  struct Open {
    WindowId parent;
    std::variant<ButtonChosen, PathsChosen> done;
    size_t buttons;
  };
  void opened(Open open);
  void answer(Open open, Answer answer);

  Post post_;
  std::deque<Answer> scripted_;
  std::deque<Open> open_;
  std::vector<Shown> shown_;
};

}  // namespace fw
