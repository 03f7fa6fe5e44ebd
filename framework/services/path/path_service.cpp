// "path": folders by name and path texts. Nothing here reads or changes the file system.
#include <filesystem>
#include <vector>

#include "framework/app/args.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/path/base_directories.hpp"
#include "framework/services/path/posix_path.hpp"

namespace fw::core_services {
namespace {

constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxParts = 256;

Result<std::string> bounded_path(const Invocation& inv, std::string_view key, Result<std::string> p) {
  return at_most_bytes(inv, key, std::move(p), kMaxPathBytes, "path");
}

Result<std::string> path_arg(const Invocation& inv, std::string_view key) {
  return bounded_path(inv, key, arg<std::string>(inv, key));
}

Result<std::vector<std::string>> parts_arg(const Invocation& inv) {
  auto parts = arg<std::vector<std::string>>(inv, "paths");
  if (!parts) return parts;
  size_t bytes = 0;
  for (const auto& p : *parts) bytes += p.size();
  if (parts->size() > kMaxParts || bytes > kMaxPathBytes)
    return arg_refused(inv, "paths", "at most " + std::to_string(kMaxParts) + " paths of " +
                                        std::to_string(kMaxPathBytes) + " bytes in all");
  return parts;
}

// A path text of one argument, mapped by a pure function.
template <class F>
Service::DeferredHandler on_path(F f) {
  return [f](Invocation inv) {
    auto p = path_arg(inv, "path");
    if (!p) return inv.resolver.reject(p.error().message);
    inv.resolver.resolve(f(*p));
  };
}

Result<std::string> resolve_directory(const Invocation& inv) {
  auto which = arg<paths::BaseDirectory>(inv, "directory");
  if (!which) return which.error();
  auto below = bounded_path(inv, "path", arg_or<std::string>(inv, "path", ""));
  if (!below) return below;
  auto folder = paths::base_directory(*which, paths::process_environment(inv.app().config().identifier));
  if (!folder || below->empty()) return folder;
  // A path below the folder: a leading "/" does not leave it.
  const std::string parts[] = {*folder, *below};
  return paths::join(parts);
}

Result<std::string> resolve(const Invocation& inv) {
  auto parts = parts_arg(inv);
  if (!parts) return parts.error();
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  if (ec) return error("the current folder is unknown: " + ec.message());
  return paths::resolve(*parts, cwd.string());
}

class PathService : public Service {
 public:
  PathService() {
    deferred_command("resolve_directory", [](Invocation inv) { answer(inv, resolve_directory(inv)); });
    deferred_command("resolve", [](Invocation inv) { answer(inv, resolve(inv)); });
    deferred_command("join", [](Invocation inv) {
      auto parts = parts_arg(inv);
      answer(inv, parts ? Result<std::string>(paths::join(*parts)) : parts.error());
    });
    deferred_command("normalize", on_path([](const std::string& p) { return paths::normalize(p); }));
    deferred_command("dirname", on_path([](const std::string& p) { return paths::dirname(p); }));
    deferred_command("extname", on_path([](const std::string& p) { return paths::extname(p); }));
    deferred_command("is_absolute", on_path([](const std::string& p) { return paths::is_absolute(p); }));
    deferred_command("basename", [](Invocation inv) {
      auto p = path_arg(inv, "path");
      auto ext = p ? arg_or<std::string>(inv, "ext", "") : p;
      answer(inv, ext ? Result<std::string>(paths::basename(*p, *ext)) : ext.error());
    });
  }
  std::string_view name() const override { return "path"; }
};

}  // namespace

std::unique_ptr<Service> make_path_service() { return std::make_unique<PathService>(); }

}  // namespace fw::core_services
