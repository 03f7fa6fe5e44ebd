#include "framework/services/core/core_services.hpp"

#include "framework/services/builder.hpp"

namespace fw::core_services {

std::unique_ptr<Service> make_app_service();
std::unique_ptr<Service> make_event_service();

namespace {

// A core service whose commands this build does not offer yet: calls reach it and are answered
// "Command … not found".
class EmptyService : public Service {
 public:
  explicit EmptyService(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  std::string_view name_;
};

}  // namespace

std::vector<std::unique_ptr<Service>> make_all() {
  std::vector<std::unique_ptr<Service>> all;
  all.push_back(std::make_unique<EmptyService>("path"));
  all.push_back(make_event_service());
  all.push_back(std::make_unique<EmptyService>("window"));
  all.push_back(std::make_unique<EmptyService>("webview"));
  all.push_back(make_app_service());
  all.push_back(std::make_unique<EmptyService>("resources"));
  all.push_back(std::make_unique<EmptyService>("image"));
  all.push_back(std::make_unique<EmptyService>("menu"));
  return all;
}

}  // namespace fw::core_services

namespace fw {

Builder default_builder() {
  Builder b;
  for (auto& s : core_services::make_all()) b.add_service(std::move(s));
  return b;
}

}  // namespace fw
