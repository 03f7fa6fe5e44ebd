// "deep-link": takes a link of a configured scheme from the command line, at start and from each
// second instance, keeps it as the current link and announces it to the pages.
#include <mutex>
#include <optional>

#include "framework/app/invoke.hpp"
#include "framework/base/stdio.hpp"
#include "framework/services/deep-link/deep_link_settings.hpp"
#include "framework/services/services.hpp"

namespace fw {
namespace {

constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

class DeepLinkService : public Service {
 public:
  DeepLinkService() {
    deferred_command("get_current", [this](Invocation inv) { inv.resolver.resolve(current_links()); });
    // Telling the desktop which program opens a scheme belongs to the installation, which
    // registers exactly the configured schemes; at run time nothing on the system is read or changed.
    deferred_command("is_registered", [this](Invocation inv) {
      auto scheme = arg_string(inv, "protocol");
      if (!scheme) return inv.resolver.reject(scheme.error().message);
      inv.resolver.resolve(configured(*scheme));
    });
    deferred_command("register", [](Invocation inv) { answer_without_system_change(std::move(inv)); });
    deferred_command("unregister", [](Invocation inv) { answer_without_system_change(std::move(inv)); });
  }

  std::string_view name() const override { return "deep-link"; }

  Status initialize(App& app, const Json& settings) override {
    auto read = deep_link::read_deep_link_settings(settings);
    if (!read) return read.error();
    settings_ = std::move(*read);
    take_link(app, app.process_args());
    return {};
  }

  void on_new_args(App& app, const std::vector<std::string>& args, const std::string&) override {
    take_link(app, args);
  }

 private:
  static void answer_without_system_change(Invocation inv) {
    auto scheme = arg_string(inv, "protocol");
    if (!scheme) return inv.resolver.reject(scheme.error().message);
    inv.resolver.resolve(nullptr);
  }

  void take_link(App& app, const std::vector<std::string>& args) {
    auto url = deep_link::deep_link_from_args(settings_, args);
    if (!url) return;
    {
      std::lock_guard g(mutex_);
      current_ = url->str();
    }
    if (auto s = app.emit(kNewUrlEvent, Json::array({url->str()})); !s)
      err_line("failed to announce the deep link: " + s.error().message);
  }

  Json current_links() const {
    std::lock_guard g(mutex_);
    return current_ ? Json::array({*current_}) : Json(nullptr);
  }

  bool configured(std::string_view scheme) const {
    for (const auto& protocol : settings_.desktop)
      for (const auto& s : protocol.schemes)
        if (s == scheme) return true;
    return false;
  }

  deep_link::DeepLinkSettings settings_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
};

}  // namespace

std::unique_ptr<Service> make_deep_link_service() { return std::make_unique<DeepLinkService>(); }

}  // namespace fw
