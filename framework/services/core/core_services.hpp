#pragma once
#include <memory>
#include <vector>

#include "framework/app/service.hpp"

namespace fw::core_services {

// The framework's own services, in registration order.
std::vector<std::unique_ptr<Service>> make_all();

}  // namespace fw::core_services
