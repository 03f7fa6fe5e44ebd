#include "framework/services/services.hpp"

namespace fw {
namespace {

// Registered so that its calls are told apart from those of a service that does not exist; its
// commands come with their own work.
class Service_ : public Service {
 public:
  std::string_view name() const override { return "opener"; }
};

}  // namespace

std::unique_ptr<Service> make_opener_service() { return std::make_unique<Service_>(); }

}  // namespace fw
