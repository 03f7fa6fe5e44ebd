#include "framework/services/services.hpp"

namespace fw {

std::unique_ptr<Service> make_global_shortcut_service() { return std::make_unique<NamedService>("global-shortcut"); }

}  // namespace fw
