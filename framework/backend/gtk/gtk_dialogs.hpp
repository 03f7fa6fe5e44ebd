#pragma once
// GTK message dialogs and file choosers, modal to their window. Each is shown and answered from its
// response signal: no nested loop holds up the calls of other windows.
#include <gtk/gtk.h>

#include "framework/app/dialogs.hpp"

namespace fw::gtk {

class GtkDialogs : public Dialogs {
 public:
  // The native window of a framework window; nullptr when it is gone.
  using WindowOf = std::function<GtkWindow*(WindowId)>;
  explicit GtkDialogs(WindowOf window_of) : window_of_(std::move(window_of)) {}

  void show_message(WindowId parent, const MessageDialog& dialog, ButtonChosen done) override;
  void show_file_dialog(WindowId parent, const FileDialog& dialog, PathsChosen done) override;

 private:
  WindowOf window_of_;
};

}  // namespace fw::gtk
