#pragma once
// The application's resources: images, menus and menu items that pages hold by id. One table per
// application, kept by its resources service; safe to use from any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "framework/app/app.hpp"
#include "framework/base/result.hpp"

namespace fw {

using ResourceId = uint32_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // What the resource holds in memory, counted against the table's budget.
  virtual size_t byte_size() const = 0;
};

class ResourceTable {
 public:
  static constexpr size_t kMaxResources = 65536;
  static constexpr size_t kMaxBytes = size_t{1} << 30;

  // Bytes taken from the budget before the resource that needs them exists, such as the memory of
  // an image being decoded; given back when it is dropped. The table must outlive it.
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept
        : table_(std::exchange(other.table_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

   private:
    friend class ResourceTable;
    Reservation(ResourceTable* table, size_t bytes) : table_(table), bytes_(bytes) {}
    ResourceTable* table_ = nullptr;
    size_t bytes_ = 0;
  };

  Result<Reservation> reserve(size_t bytes);
  Result<ResourceId> add(std::shared_ptr<Resource> resource);
  // The resource's own size replaces what `reserved` holds.
  Result<ResourceId> add(std::shared_ptr<Resource> resource, Reservation reserved);
  // The resource under `id` when it is a T; `kind` names T in the error ("an image").
  template <class T>
  Result<std::shared_ptr<T>> get(ResourceId id, std::string_view kind) const {
    FW_TRY(auto resource, find(id));
    if (auto typed = std::dynamic_pointer_cast<T>(resource)) return typed;
    return error("resource " + std::to_string(id) + " is not " + std::string(kind));
  }
  Status close(ResourceId id);

 private:
  Result<std::shared_ptr<Resource>> find(ResourceId id) const;
  void give_back(size_t bytes);

  mutable std::mutex m_;
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
  size_t bytes_ = 0;
  ResourceId next_ = 1;
};

// The table of the application's resources service; nullptr when the application has none.
ResourceTable* resource_table(const App& app);

}  // namespace fw
