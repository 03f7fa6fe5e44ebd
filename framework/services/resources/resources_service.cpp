// "resources": releases what a page made (images, menus, menu items) by its id.
#include "framework/app/args.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/resources/resource_table.hpp"

namespace fw {

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard g(m_);
  const size_t size = resource->byte_size();
  if (resources_.size() >= kMaxResources || size > kMaxBytes - bytes_)
    return error("too many resources: close some before making more");
  // Ids are never reused, so a page holding a closed id cannot reach a newer resource through it.
  if (next_ == 0) return error("no resource ids are left");
  const ResourceId id = next_++;
  resources_.emplace(id, std::move(resource));
  bytes_ += size;
  return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(ResourceId id) const {
  std::lock_guard g(m_);
  auto it = resources_.find(id);
  if (it == resources_.end()) return error("no resource with id " + std::to_string(id));
  return it->second;
}

Status ResourceTable::close(ResourceId id) {
  std::shared_ptr<Resource> released;  // released outside the lock
  std::lock_guard g(m_);
  auto it = resources_.find(id);
  if (it == resources_.end()) return error("no resource with id " + std::to_string(id));
  bytes_ -= it->second->byte_size();
  released = std::move(it->second);
  resources_.erase(it);
  return {};
}

namespace {

class ResourcesService : public Service {
 public:
  ResourcesService() {
    command("close", [this](Invocation inv) {
      auto rid = arg_resource_id(inv);
      answer(inv, rid ? table_.close(*rid) : Status(rid.error()));
    });
  }
  std::string_view name() const override { return "resources"; }
  ResourceTable& table() { return table_; }

 private:
  ResourceTable table_;
};

}  // namespace

ResourceTable* resource_table(const App& app) {
  auto* service = dynamic_cast<ResourcesService*>(app.service("resources"));
  return service ? &service->table() : nullptr;
}

namespace core_services {

std::unique_ptr<Service> make_resources_service() { return std::make_unique<ResourcesService>(); }

}  // namespace core_services
}  // namespace fw
