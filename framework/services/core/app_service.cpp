// "app": the application's identity and version. Listener registration is not offered.
#include "framework/app/invoke.hpp"
#include "framework/base/version.hpp"
#include "framework/services/core/core_services.hpp"

namespace fw::core_services {
namespace {

class AppService : public Service {
 public:
  AppService() {
    deferred_command("name", [](Invocation inv) { inv.resolver.resolve(inv.app().package_info().package_name); });
    deferred_command("version", [](Invocation inv) { inv.resolver.resolve(inv.app().package_info().package_version.str()); });
    deferred_command("identifier", [](Invocation inv) { inv.resolver.resolve(inv.app().config().identifier); });
    deferred_command("toolkit_version", [](Invocation inv) { inv.resolver.resolve(std::string(kFrameworkVersion)); });
    // This build is an unpackaged Linux binary.
    deferred_command("bundle_type", [](Invocation inv) { inv.resolver.resolve(nullptr); });
  }
  std::string_view name() const override { return "app"; }
};

}  // namespace

std::unique_ptr<Service> make_app_service() { return std::make_unique<AppService>(); }

}  // namespace fw::core_services
