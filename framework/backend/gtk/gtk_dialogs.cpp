/*
 * Shows GTK message dialogs and file choosers modal to a framework window, and passes each answer
 * to a callback instead of running a nested loop. present connects a heap-allocated Pending to the
 * dialog's response and destroy signals. A response gives the answer and destroys the dialog. The
 * destroy signal gives GTK_RESPONSE_NONE only when no response came first, for example when the
 * dialog is destroyed along with its parent. Its closure frees Pending, so each callback runs at
 * most once and has run by the time the dialog is gone.
 */
#include "framework/backend/gtk/gtk_dialogs.hpp"

#include <cctype>

#include "framework/base/panic.hpp"

namespace fw::gtk {
namespace {

// The answer of one dialog: given once, from its response or, failing that, when the dialog goes
// away with its window.
struct Pending {
  // Called with a null dialog when the answer comes from destruction instead of a response.
  std::function<void(GtkDialog* dialog, gint response)> answer;
  bool answered = false;

  void give(GtkDialog* dialog, gint response) {
    // The first call wins; the destroy that follows every response finds answered already set.
    if (std::exchange(answered, true)) return;
    answer(dialog, response);
  }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  catch_at_edge([&] {
    static_cast<Pending*>(data)->give(dialog, response);
    // Destroying the dialog fires on_destroy, which finds the answer already given; the destroy
    // closure then frees Pending.
    gtk_widget_destroy(GTK_WIDGET(dialog));
  });
}

void on_destroy(GtkWidget*, gpointer data) {
  catch_at_edge([&] { static_cast<Pending*>(data)->give(nullptr, GTK_RESPONSE_NONE); });
}

void free_pending(gpointer data, GClosure*) { delete static_cast<Pending*>(data); }

void present(GtkWidget* dialog, std::function<void(GtkDialog*, gint)> answer) {
  auto* pending = new Pending{std::move(answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  // Only the destroy connection frees Pending, and destroy follows any response, so on_response
  // never sees freed data.
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), pending, free_pending, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

GtkMessageType message_type(MessageLevel level) {
  switch (level) {
    case MessageLevel::Info:
      return GTK_MESSAGE_INFO;
    case MessageLevel::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageLevel::Error:
      return GTK_MESSAGE_ERROR;
    case MessageLevel::Question:
      // Question, and any value not listed, falls through to GTK_MESSAGE_QUESTION.
      break;
  }
  return GTK_MESSAGE_QUESTION;
}

// Button labels are read for mnemonics: a page's underscore stays an underscore.
std::string literal_label(const std::string& label) {
  std::string out;
  for (char c : label) {
    // Each underscore is doubled, so "save_as" becomes "save__as" and shows as written, with no
    // mnemonic.
    if (c == '_') out.push_back('_');
    out.push_back(c);
  }
  return out;
}

// "png" matches "photo.PNG" as well.
std::string extension_pattern(const std::string& extension) {
  // A lone "*" matches every file.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    // A letter becomes a bracket class of both its cases, and other characters are kept as they
    // are: "png" gives "*.[pP][nN][gG]".
    if (std::isalpha(u)) {
      pattern += {'[', static_cast<char>(std::tolower(u)), static_cast<char>(std::toupper(u)), ']'};
    } else {
      pattern.push_back(c);
    }
  }
  return pattern;
}

GtkFileChooserAction chooser_action(FileDialogKind kind) {
  switch (kind) {
    case FileDialogKind::OpenFiles:
      return GTK_FILE_CHOOSER_ACTION_OPEN;
    case FileDialogKind::OpenFolders:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case FileDialogKind::Save:
      break;
  }
  return GTK_FILE_CHOOSER_ACTION_SAVE;
}

// A folder to start in, or a file to start at (for saving: its folder and its name).
void apply_default_path(GtkFileChooser* chooser, const std::string& path, FileDialogKind kind) {
  // An existing folder is opened as it is. Otherwise an open dialog selects the path as a file,
  // and a save dialog splits it: "/tmp/notes/doc.txt" becomes folder "/tmp/notes" with the name
  // "doc.txt", which need not exist yet.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (kind != FileDialogKind::Save) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
    return;
  }
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* name = g_path_get_basename(path.c_str());
  gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, name);
  g_free(folder);
  g_free(name);
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  // Each name is copied into a std::string before the list and its strings are freed.
  for (GSList* n = names; n; n = n->next) paths.emplace_back(static_cast<const char*>(n->data));
  g_slist_free_full(names, g_free);
  return paths;
}

}  // namespace

void GtkDialogs::show_message(WindowId parent, const MessageDialog& d, ButtonChosen done) {
  GtkWindow* owner = window_of_(parent);
  // With no owner window, the callback gets nullopt at once and no dialog is shown.
  if (!owner) return done(std::nullopt);
  GtkWidget* dialog = gtk_message_dialog_new(owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(d.level), GTK_BUTTONS_NONE, "%s", d.message.c_str());
  if (!d.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  // The affirmative button goes last, where GTK puts it, and answers Return.
  for (size_t i = d.buttons.size(); i-- > 0;)
    gtk_dialog_add_button(GTK_DIALOG(dialog), literal_label(d.buttons[i]).c_str(), static_cast<gint>(i));
  // Response ids are button indexes. Button 0 is the default: buttons {OK, Cancel} are added as
  // Cancel then OK, and Return answers 0.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // With the focus on it, Return and Space choose it.
  if (GtkWidget* affirmative = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 0))
    gtk_widget_grab_focus(affirmative);
  const size_t count = d.buttons.size();
  present(dialog, [done = std::move(done), count](GtkDialog*, gint response) {
    // Only a response that names a button gives its index. GTK's negative responses, and
    // GTK_RESPONSE_NONE from destruction, give nullopt.
    if (response >= 0 && static_cast<size_t>(response) < count) return done(static_cast<size_t>(response));
    done(std::nullopt);
  });
}

void GtkDialogs::show_file_dialog(WindowId parent, const FileDialog& d, PathsChosen done) {
  GtkWindow* owner = window_of_(parent);
  if (!owner) return done(std::nullopt);
  const bool save = d.kind == FileDialogKind::Save;
  // An empty title passes null, leaving the title to GTK.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(d.title.empty() ? nullptr : d.title.c_str(), owner,
                                                  chooser_action(d.kind), "_Cancel", GTK_RESPONSE_CANCEL,
                                                  save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Only local files can be chosen, so gtk_file_chooser_get_filenames has a path for each one.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // Multiple selection is allowed only when opening.
  gtk_file_chooser_set_select_multiple(chooser, d.multiple && !save);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
  for (const FileFilter& f : d.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& e : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(e).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (d.default_path) apply_default_path(chooser, *d.default_path, d.kind);
  present(dialog, [done = std::move(done)](GtkDialog* shown, gint response) {
    // shown is null when the answer came from destruction. On Accept the chooser still exists,
    // because on_response destroys it only after the answer.
    if (!shown || response != GTK_RESPONSE_ACCEPT) return done(std::nullopt);
    done(chosen_paths(GTK_FILE_CHOOSER(shown)));
  });
}

}  // namespace fw::gtk
