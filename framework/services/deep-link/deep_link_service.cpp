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
    command("get_current", [this](const Invocation&) -> Result<Json> { return current_links(); });
    // Telling the desktop which program opens a scheme belongs to the installation, which
    // registers exactly the configured schemes; at run time nothing on the system is read or changed.
    command("is_registered", [this](const Invocation& inv) -> Result<Json> {
      FW_TRY(auto scheme, arg_string(inv, "protocol"));
      return deep_link::configured_scheme(settings_, scheme);
    });
    command("register", answer_without_system_change);
    command("unregister", answer_without_system_change);
  }

  std::string_view name() const override { return "deep-link"; }

  Status initialize(App& app, const Json& settings) override {
    FW_TRY(settings_, deep_link::read_deep_link_settings(settings));
    take_link(app, app.process_args());
    return {};
  }

  void on_new_args(App& app, const std::vector<std::string>& args, const std::string&) override {
    take_link(app, args);
  }

 private:
  static Result<Json> answer_without_system_change(const Invocation& inv) {
    FW_CHECK(arg_string(inv, "protocol"));
    return nullptr;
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

  deep_link::DeepLinkSettings settings_;
  mutable std::mutex mutex_;
  std::optional<std::string> current_;
};

}  // namespace

std::unique_ptr<Service> make_deep_link_service() { return std::make_unique<DeepLinkService>(); }

}  // namespace fw
