// "dialog": message boxes and file choosers, modal to the calling window. A call is answered when
// the user answers the dialog; one dialog at a time per window.
#include <algorithm>
#include <set>

#include "framework/app/args.hpp"
#include "framework/app/dialogs.hpp"
#include "framework/services/services.hpp"

namespace fw {

// Only these three names are accepted for the "kind" argument, so MessageLevel::Question is
// reached only through a command's own default level.
template <>
struct EnumNames<MessageLevel> {
  static constexpr std::pair<std::string_view, MessageLevel> names[] = {
      {"info", MessageLevel::Info}, {"warning", MessageLevel::Warning}, {"error", MessageLevel::Error}};
};

namespace {

constexpr size_t kMaxTitle = 1024;
constexpr size_t kMaxMessage = 64 * 1024;
constexpr size_t kMaxLabel = 256;
constexpr size_t kMaxPath = 4096;
constexpr size_t kMaxFilters = 64;
constexpr std::string_view kUnavailable = "dialogs are not available on this desktop";
constexpr std::string_view kAlreadyOpen = "another dialog is already open in this window";

using Title = BoundedText<kMaxTitle>;
using Label = BoundedText<kMaxLabel>;

// The buttons of the three message dialogs: the argument naming each and its label when absent.
struct ButtonSpec {
  std::string_view key;
  std::string_view default_label;
};
// One entry per message command: name registers the command, default_level applies when "kind" is
// absent, and buttons gives the order in which the labels reach the back end.
struct MessageCommand {
  std::string_view name;
  MessageLevel default_level;
  std::vector<ButtonSpec> buttons;  // the affirmative first
};
// Built once and never changed, so the constructor's handlers can keep references to its entries
// for the whole run of the program.
const std::vector<MessageCommand>& message_commands() {
  static const std::vector<MessageCommand> commands{
      {"message", MessageLevel::Info, {{"okLabel", "OK"}}},
      {"ask", MessageLevel::Question, {{"yesLabel", "Yes"}, {"noLabel", "No"}}},
      {"confirm", MessageLevel::Question, {{"okLabel", "OK"}, {"cancelLabel", "Cancel"}}},
  };
  return commands;
}

struct AbsolutePath {
  std::string value;
};
struct Extension {
  std::string value;
};

}  // namespace

template <>
struct JsonRead<AbsolutePath> {
  static Result<AbsolutePath> from(const Json& v) {
    // Up to kMaxPath bytes and starting with a slash: "/home/a.txt" reads, while "a.txt" and
    // "~/a.txt" are refused. Nothing else about the path is checked.
    FW_TRY(auto path, JsonRead<BoundedText<kMaxPath>>::from(v));
    if (!path.value.starts_with('/')) return error(ErrorKind::InvalidArguments, "expected an absolute path");
    return AbsolutePath{std::move(path.value)};
  }
};

template <>
struct JsonRead<Extension> {
  static Result<Extension> from(const Json& v) {
    // At most 32 bytes. "png" and "tar.gz" pass, ".png" fails for its leading dot, and "*" is
    // allowed as the one exception to is_plain_name.
    FW_TRY(auto extension, JsonRead<BoundedText<32>>::from(v));
    if (!is_plain_name(extension.value, "._-+") && extension.value != "*")
      return error(ErrorKind::InvalidArguments, "expected an extension such as \"png\" (without the dot), or \"*\"");
    return Extension{std::move(extension.value)};
  }
};

template <>
struct JsonRead<FileFilter> {
  static Result<FileFilter> from(const Json& v) {
    if (!v.is_object()) return invalid_type(v, "a filter {name, extensions}");
    FW_TRY(Label name, read_field<Label>(v, "name"));
    FW_TRY(std::vector<Extension> extensions, read_field<std::vector<Extension>>(v, "extensions"));
    // An empty list is refused too, so every filter offers at least one extension. The same
    // kMaxFilters bound that limits the number of filters also limits each filter's extensions.
    if (extensions.empty() || extensions.size() > kMaxFilters)
      return error(ErrorKind::InvalidArguments,
                   "a filter needs between 1 and " + std::to_string(kMaxFilters) + " extensions");
    FileFilter filter{std::move(name.value), {}};
    for (Extension& e : extensions) filter.extensions.push_back(std::move(e.value));
    return filter;
  }
};

namespace {

Result<MessageDialog> read_message_dialog(const Invocation& inv, const MessageCommand& spec) {
  FW_TRY(auto message, arg<BoundedText<kMaxMessage>>(inv, "message"));
  FW_TRY(Title title, arg_or(inv, "title", Title{}));
  FW_TRY(MessageLevel level, arg_or(inv, "kind", spec.default_level));
  MessageDialog dialog{std::move(title.value), std::move(message.value), level, {}};
  for (const ButtonSpec& b : spec.buttons) {
    FW_TRY(Label label, arg_or(inv, b.key, Label{std::string(b.default_label)}));
    // An empty label, or one equal to an earlier button's, is refused by its key. For example,
    // "confirm" with okLabel and cancelLabel both "Go" fails on cancelLabel. Labels must differ
    // because the answer is the chosen label itself.
    if (label.value.empty()) return arg_refused(inv, b.key, "a button needs a label");
    if (std::find(dialog.buttons.begin(), dialog.buttons.end(), label.value) != dialog.buttons.end())
      return arg_refused(inv, b.key, "the buttons need different labels");
    dialog.buttons.push_back(std::move(label.value));
  }
  return dialog;
}

Result<FileDialog> read_file_dialog(const Invocation& inv, bool save) {
  FileDialog dialog;
  FW_TRY(Title title, arg_or(inv, "title", Title{}));
  dialog.title = std::move(title.value);
  // Absent filters read as an empty list; more than kMaxFilters are refused.
  FW_TRY(std::vector<FileFilter> filters, arg_or(inv, "filters", std::vector<FileFilter>{}));
  if (filters.size() > kMaxFilters)
    return arg_refused(inv, "filters", "at most " + std::to_string(kMaxFilters) + " filters");
  dialog.filters = std::move(filters);
  FW_TRY(std::optional<AbsolutePath> default_path, arg_optional<AbsolutePath>(inv, "defaultPath"));
  if (default_path) dialog.default_path = std::move(default_path->value);
  // A save dialog returns here, so "multiple" and "directory" are never read for it, even when the
  // page sends them.
  if (save) {
    dialog.kind = FileDialogKind::Save;
    return dialog;
  }
  FW_TRY(bool multiple, arg_or(inv, "multiple", false));
  FW_TRY(bool directory, arg_or(inv, "directory", false));
  dialog.multiple = multiple;
  dialog.kind = directory ? FileDialogKind::OpenFolders : FileDialogKind::OpenFiles;
  return dialog;
}

// One list of paths for a multiple choice, else one path.
Json paths_answer(const std::optional<std::vector<std::string>>& paths, bool multiple) {
  // Null for a dismissed chooser or an empty choice. Otherwise the answer is a list when several
  // may be chosen, else only the first path.
  if (!paths || paths->empty()) return nullptr;
  if (multiple) return *paths;
  return paths->front();
}

class DialogService : public Service {
 public:
  DialogService() {
    for (const MessageCommand& spec : message_commands())
      deferred_command(std::string(spec.name), [this, &spec](Invocation inv) {
        show_dialog(inv, read_message_dialog(inv, spec), &DialogService::show_message);
      });
    for (bool save : {false, true})
      deferred_command(save ? "save" : "open", [this, save](Invocation inv) {
        show_dialog(inv, read_file_dialog(inv, save), &DialogService::show_file_dialog);
      });
  }
  std::string_view name() const override { return "dialog"; }

 private:
  template <class Dialog>
  using Show = void (DialogService::*)(Dialogs&, WindowId, const Dialog&, Resolver);

  // Shows the dialog once it reads and the calling window has none open; else the call is refused.
  template <class Dialog>
  void show_dialog(Invocation& inv, Result<Dialog> dialog, Show<Dialog> show) {
    // A dialog that fails to read is refused before the window is claimed, so a bad call never
    // leaves the window marked as having a dialog open.
    auto dialogs = dialog ? claim_window(inv) : Result<Dialogs*>(std::move(dialog).error());
    if (!dialogs) return inv.resolver.reject(std::move(dialogs).error());
    (this->*show)(**dialogs, inv.message.webview.id(), *dialog, inv.resolver);
  }
  // The back end's dialogs, for a window that has no dialog open; it has one from then on.
  // Handlers and answers both run on the loop thread, which alone touches the set.
  Result<Dialogs*> claim_window(const Invocation& inv) {
    // The back end may have no dialogs; that case is refused as Unavailable before the window is
    // marked.
    Dialogs* dialogs = inv.app().dialogs();
    if (!dialogs) return error(ErrorKind::Unavailable, std::string(kUnavailable));
    // insert reports false when the window id is already in open_, which is how a second dialog in
    // the same window is refused with NotAllowed.
    if (!open_.insert(inv.message.webview.id()).second) return error(ErrorKind::NotAllowed, std::string(kAlreadyOpen));
    return dialogs;
  }
  // Answered with the chosen button's label, or null when the dialog is dismissed.
  void show_message(Dialogs& dialogs, WindowId window, const MessageDialog& dialog, Resolver resolver) {
    // The labels are captured by value so that the answer can map the chosen index to its text
    // after dialog is gone. For example, index 1 of "ask" answers with the no label, "No" by
    // default.
    dialogs.show_message(window, dialog, [this, window, resolver, labels = dialog.buttons](std::optional<size_t> b) mutable {
      // The window is freed before the call settles, so a page reacting to the answer can open its
      // next dialog at once.
      closed(window);
      resolver.resolve(b ? Json(labels.at(*b)) : Json(nullptr));
    });
  }
  void show_file_dialog(Dialogs& dialogs, WindowId window, const FileDialog& dialog, Resolver resolver) {
    dialogs.show_file_dialog(window, dialog, [this, window, resolver, multiple = dialog.multiple](
                                                 std::optional<std::vector<std::string>> paths) mutable {
      closed(window);
      resolver.resolve(paths_answer(paths, multiple));
    });
  }
  void closed(WindowId window) { open_.erase(window); }

  // Ids of the windows that have a dialog showing; claim_window adds them and closed removes them.
  std::set<WindowId> open_;
};

}  // namespace

std::unique_ptr<Service> make_dialog_service() { return std::make_unique<DialogService>(); }

}  // namespace fw
