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
    auto text = JsonRead<std::string>::from(v);
    if (!text) return text.error();
    auto accelerator = parse_accelerator(*text);
    if (!accelerator) return accelerator.error();
    return ShortcutText{std::move(text).value(), std::move(accelerator).value()};
  }
};

namespace {

std::string quoted(const ShortcutText& s) { return "`" + s.text + "`"; }

class GlobalShortcutService : public Service {
 public:
  GlobalShortcutService() {
    deferred_command("register", [this](Invocation inv) {
      with_shortcut(inv, [&](GlobalShortcuts& keys, const ShortcutText& s) {
        const std::string& window = inv.message.webview.label();
        if (auto it = registered_.find(s.accelerator); it != registered_.end()) {
          if (it->second.window != window)
            return inv.resolver.reject(quoted(s) + " is already registered by another window");
          // The page registers it again: its events now carry this text.
          it->second.text = s.text;
          return inv.resolver.resolve(nullptr);
        }
        if (auto grabbed = keys.grab(s.accelerator); !grabbed)
          return inv.resolver.reject("cannot register " + quoted(s) + ": " + grabbed.error().message);
        registered_.emplace(s.accelerator, Registration{s.text, window});
        inv.resolver.resolve(nullptr);
      });
    });
    deferred_command("unregister", [this](Invocation inv) {
      with_shortcut(inv, [&](GlobalShortcuts& keys, const ShortcutText& s) {
        if (registered_.erase(s.accelerator) == 0) return inv.resolver.reject(quoted(s) + " is not registered");
        keys.release(s.accelerator);
        inv.resolver.resolve(nullptr);
      });
    });
    deferred_command("is_registered", [this](Invocation inv) {
      with_shortcut(inv, [&](GlobalShortcuts&, const ShortcutText& s) {
        inv.resolver.resolve(registered_.contains(s.accelerator));
      });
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

  // Handlers, deliveries and shutdown all run on the loop thread, which alone touches the map.
  template <class Act>
  void with_shortcut(Invocation& inv, Act act) {
    auto shortcut = arg<ShortcutText>(inv, "shortcut");
    if (!shortcut) return inv.resolver.reject(shortcut.error().message);
    if (!keys_) return inv.resolver.reject(std::string(kUnavailable));
    act(*keys_, *shortcut);
  }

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
