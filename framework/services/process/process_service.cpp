#include "framework/services/services.hpp"

namespace fw {

std::unique_ptr<Service> make_process_service() { return std::make_unique<NamedService>("process"); }

}  // namespace fw
