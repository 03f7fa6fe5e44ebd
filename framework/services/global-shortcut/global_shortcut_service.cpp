// "global-shortcut": keyboard shortcuts that reach the window that registered them whichever
// program has the focus. None exists at start; a page's grabs are released when the page goes, and
// every grab at shutdown.
#include <map>

#include "framework/app/args.hpp"
#include "framework/app/global_shortcuts.hpp"
#include "framework/base/stdio.hpp"
#include "framework/services/services.hpp"

namespace fw {
namespace {

constexpr std::string_view kEvent = "global-shortcut://event";
constexpr std::string_view kUnavailable = "global shortcuts are not available on this desktop";

// The page's text as it wrote it, and what it means.
struct ShortcutText {
  std::string text;
  Accelerator accelerator;
};

}  // namespace

template <>
struct JsonRead<ShortcutText> {
  static Result<ShortcutText> from(const Json& v) {
    FW_TRY(std::string text, JsonRead<std::string>::from(v));
    FW_TRY(Accelerator accelerator, parse_accelerator(text));
    return ShortcutText{std::move(text), std::move(accelerator)};
  }
};

namespace {

std::string quoted(const ShortcutText& s) { return "`" + s.text + "`"; }

class GlobalShortcutService : public Service {
 public:
  GlobalShortcutService() {
    using Own = Result<Json> (GlobalShortcutService::*)(const Invocation&, const ShortcutText&);
    const std::pair<const char*, Own> own_commands[] = {
        {"register", &GlobalShortcutService::register_shortcut},
        {"unregister", &GlobalShortcutService::unregister_shortcut},
        {"is_registered", &GlobalShortcutService::is_registered},
    };
    for (auto [name, own] : own_commands)
      command(name, [this, own](const Invocation& inv) -> Result<Json> {
        FW_TRY(ShortcutText shortcut, shortcut_arg(inv));
        return (this->*own)(inv, shortcut);
      });
  }
  std::string_view name() const override { return "global-shortcut"; }

  Status initialize(App& app, const Json&) override {
    keys_ = app.global_shortcuts();
    if (!keys_) return {};
    // Weak: the back end that holds the listener lives as long as the application.
    keys_->set_listener([this, weak = WeakApp(app)](const Accelerator& a, KeyState state) {
      if (auto live = weak.lock()) deliver(*live, a, state);
    });
    return {};
  }
  void on_page_ended(App&, const std::string& window) override {
    // A page's shortcuts end with it, as its listeners do; the next page registers its own.
    std::erase_if(registered_, [&](const auto& entry) {
      if (entry.second.window != window) return false;
      keys_->release(entry.first);
      return true;
    });
  }
  void shutdown() override {
    if (keys_) keys_->release_all();
  }

 private:
  struct Registration {
    std::string text;
    std::string window;
  };

  // The shortcut a command is about, once the desktop can grab keys.
  Result<ShortcutText> shortcut_arg(const Invocation& inv) const {
    FW_TRY(ShortcutText shortcut, arg<ShortcutText>(inv, "shortcut"));
    if (!keys_) return error(ErrorKind::Unavailable, std::string(kUnavailable));
    return shortcut;
  }

  // Handlers, deliveries and shutdown all run on the loop thread, which alone touches the map.
  Result<Json> register_shortcut(const Invocation& inv, const ShortcutText& s) {
    const std::string& window = inv.message.webview.label();
    if (auto it = registered_.find(s.accelerator); it != registered_.end()) {
      if (it->second.window != window)
        return error(ErrorKind::NotAllowed, quoted(s) + " is already registered by another window");
      // The page registers it again: its events now carry this text.
      it->second.text = s.text;
      return nullptr;
    }
    if (auto grabbed = keys_->grab(s.accelerator); !grabbed)
      return error(grabbed.error().kind, "cannot register " + quoted(s) + ": " + grabbed.error().message);
    registered_.emplace(s.accelerator, Registration{s.text, window});
    return nullptr;
  }
  Result<Json> unregister_shortcut(const Invocation&, const ShortcutText& s) {
    if (registered_.erase(s.accelerator) == 0) return error(ErrorKind::NotFound, quoted(s) + " is not registered");
    keys_->release(s.accelerator);
    return nullptr;
  }
  Result<Json> is_registered(const Invocation&, const ShortcutText& s) { return registered_.contains(s.accelerator); }

  void deliver(const App& app, const Accelerator& a, KeyState state) {
    auto it = registered_.find(a);
    if (it == registered_.end()) return;
    const Json payload = {{"shortcut", it->second.text}, {"state", state == KeyState::Pressed ? "pressed" : "released"}};
    if (auto s = app.emit_to(it->second.window, kEvent, payload); !s)
      err_line("failed to deliver a global shortcut: " + s.error().message);
  }

  GlobalShortcuts* keys_ = nullptr;
  std::map<Accelerator, Registration> registered_;
};

}  // namespace

std::unique_ptr<Service> make_global_shortcut_service() { return std::make_unique<GlobalShortcutService>(); }

}  // namespace fw
