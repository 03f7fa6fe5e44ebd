/*
 * Both kinds of dialog are recorded in shown_, then either take the next scripted answer at once
 * or wait in open_ in the order they were shown. Answers reach the caller's callback through post_
 * rather than directly. answer_open serves the oldest waiting dialog, and window_destroyed closes
 * a window's waiting dialogs unanswered. answer checks that the answer's kind fits the dialog
 * before posting it.
 */
#include "framework/backend/headless/headless_dialogs.hpp"

#include "framework/base/panic.hpp"

namespace fw {

void HeadlessDialogs::show_message(WindowId parent, const MessageDialog& dialog, ButtonChosen done) {
  shown_.push_back({parent, dialog});
  // The button count lets answer reject an index that is out of range: with two buttons, index 2
  // panics.
  opened({parent, std::move(done), dialog.buttons.size()});
}

void HeadlessDialogs::show_file_dialog(WindowId parent, const FileDialog& dialog, PathsChosen done) {
  shown_.push_back({parent, dialog});
  // File dialogs are answered with paths, so their button count is never read.
  opened({parent, std::move(done), 0});
}

void HeadlessDialogs::opened(Open open) {
  // Without a scripted answer the dialog waits at the back of open_. Scripted answers are used
  // first in, first out, one for each dialog shown.
  if (scripted_.empty()) return open_.push_back(std::move(open));
  Answer next = std::move(scripted_.front());
  scripted_.pop_front();
  answer(std::move(open), std::move(next));
}

bool HeadlessDialogs::answer_open(Answer a) {
  if (open_.empty()) return false;
  Open oldest = std::move(open_.front());
  open_.pop_front();
  answer(std::move(oldest), std::move(a));
  return true;
}

void HeadlessDialogs::window_destroyed(WindowId id) {
  std::deque<Open> closing;
  // Matching dialogs are moved out and answered only after erase_if has finished, so no answer
  // runs while open_ is being rewritten.
  std::erase_if(open_, [&](Open& o) {
    if (o.parent != id) return false;
    closing.push_back(std::move(o));
    return true;
  });
  // Each one is answered Closed, so a message dialog's callback gets no button and a file dialog's
  // gets no paths.
  for (Open& o : closing) answer(std::move(o), Closed{});
}

// A scripted answer that no user could give to this dialog is a fault of the test.
void HeadlessDialogs::answer(Open open, Answer a) {
  if (auto* button_chosen = std::get_if<ButtonChosen>(&open.done)) {
    std::optional<size_t> button;
    if (const size_t* b = std::get_if<size_t>(&a)) {
      if (*b >= open.buttons) panic("the scripted button is not on the dialog");
      button = *b;
    } else if (!std::holds_alternative<Closed>(a)) {
      panic("a message dialog is answered with a button");
    }
    post_([done = std::move(*button_chosen), button] { done(button); });
    return;
  }
  std::optional<std::vector<std::string>> paths;
  if (auto* p = std::get_if<std::vector<std::string>>(&a)) {
    paths = std::move(*p);
  } else if (!std::holds_alternative<Closed>(a)) {
    panic("a file dialog is answered with paths");
  }
  // Closed posts an empty optional, which differs from an empty vector of chosen paths.
  post_([done = std::move(std::get<PathsChosen>(open.done)), paths = std::move(paths)] { done(paths); });
}

}  // namespace fw
