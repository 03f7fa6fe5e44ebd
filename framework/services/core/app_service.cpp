// "app": the application's identity and version. Listener registration is not offered.
#include "framework/app/invoke.hpp"
#include "framework/base/version.hpp"
#include "framework/services/core/core_services.hpp"

namespace fw::core_services {
namespace {

class AppService : public Service {
 public:
  AppService() {
    command("name", [](const Invocation& inv) -> Result<Json> { return inv.app().package_info().package_name; });
    command("version",
            [](const Invocation& inv) -> Result<Json> { return inv.app().package_info().package_version.str(); });
    command("identifier", [](const Invocation& inv) -> Result<Json> { return inv.app().config().identifier; });
    command("toolkit_version", [](const Invocation&) -> Result<Json> { return std::string(kFrameworkVersion); });
    // This build is an unpackaged Linux binary.
    command("bundle_type", [](const Invocation&) -> Result<Json> { return nullptr; });
  }
  std::string_view name() const override { return "app"; }
};

}  // namespace

std::unique_ptr<Service> make_app_service() { return std::make_unique<AppService>(); }

}  // namespace fw::core_services
