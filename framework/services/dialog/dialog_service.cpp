#include "framework/services/services.hpp"

namespace fw {

std::unique_ptr<Service> make_dialog_service() { return std::make_unique<NamedService>("dialog"); }

}  // namespace fw
