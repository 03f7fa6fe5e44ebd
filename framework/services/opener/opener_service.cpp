#include "framework/services/services.hpp"

namespace fw {

std::unique_ptr<Service> make_opener_service() { return std::make_unique<NamedService>("opener"); }

}  // namespace fw
