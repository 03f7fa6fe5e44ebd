#include "framework/services/services.hpp"
#include "framework/services/updater/updater_settings.hpp"

namespace fw {
namespace {

// Reads its settings at start, so a configuration it cannot use stops the build.
class UpdaterService : public Service {
 public:
  std::string_view name() const override { return "updater"; }
  Status initialize(App&, const Json& entry) override {
    auto settings = updater::read_updater_settings(entry);
    if (!settings) return settings.error();
    return {};
  }
};

}  // namespace

std::unique_ptr<Service> make_updater_service() { return std::make_unique<UpdaterService>(); }

}  // namespace fw
