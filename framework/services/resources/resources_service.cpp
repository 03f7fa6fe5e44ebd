// "resources": releases what a page made (images, menus, menu items) by its id.
#include "framework/app/args.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/resources/resource_table.hpp"

namespace fw {

namespace {

Error budget_spent() { return error(ErrorKind::NotAllowed, "too many resources: close some before making more"); }
Error no_resource(ResourceId id) { return error(ErrorKind::NotFound, "no resource with id " + std::to_string(id)); }

}  // namespace

ResourceTable::Reservation::~Reservation() {
  if (table_) table_->give_back(bytes_);
}

void ResourceTable::give_back(size_t bytes) {
  std::lock_guard g(m_);
  bytes_ -= bytes;
}

Result<ResourceTable::Reservation> ResourceTable::reserve(size_t bytes) {
  std::lock_guard g(m_);
  if (bytes > kMaxBytes - bytes_) return budget_spent();
  bytes_ += bytes;
  return Reservation(this, bytes);
}

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) { return add(std::move(resource), Reservation()); }

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource, Reservation reserved) {
  std::lock_guard g(m_);
  const size_t size = resource->byte_size();
  const size_t held = reserved.table_ == this ? reserved.bytes_ : 0;
  if (resources_.size() >= kMaxResources || size > kMaxBytes - (bytes_ - held)) return budget_spent();
  // Ids are never reused, so a page holding a closed id cannot reach a newer resource through it.
  if (next_ == 0) return error("no resource ids are left");
  const ResourceId id = next_++;
  resources_.emplace(id, std::move(resource));
  bytes_ = bytes_ - held + size;
  if (held) reserved.table_ = nullptr;  // its bytes now belong to the resource
  return id;
}

Result<std::shared_ptr<Resource>> ResourceTable::find(ResourceId id) const {
  std::lock_guard g(m_);
  auto it = resources_.find(id);
  if (it == resources_.end()) return no_resource(id);
  return it->second;
}

Status ResourceTable::close(ResourceId id) {
  std::shared_ptr<Resource> released;  // released outside the lock
  std::lock_guard g(m_);
  auto it = resources_.find(id);
  if (it == resources_.end()) return no_resource(id);
  bytes_ -= it->second->byte_size();
  released = std::move(it->second);
  resources_.erase(it);
  return {};
}

namespace {

class ResourcesService : public Service {
 public:
  ResourcesService() {
    command("close", [this](const Invocation& inv) -> Result<Json> {
      FW_TRY(ResourceId rid, arg_resource_id(inv));
      FW_CHECK(table_.close(rid));
      return nullptr;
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
