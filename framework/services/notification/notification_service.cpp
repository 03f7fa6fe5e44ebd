#include "framework/services/services.hpp"

namespace fw {

std::unique_ptr<Service> make_notification_service() { return std::make_unique<NamedService>("notification"); }

}  // namespace fw
