// "path": folders by name and path texts. Nothing here reads or changes the file system.
#include <filesystem>
#include <vector>

#include "framework/app/args.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/path/base_directories.hpp"
#include "framework/services/path/posix_path.hpp"

namespace fw::core_services {
namespace {

// The byte limit applies to each path argument and to the total of a "paths" list.
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxParts = 256;

Result<std::string> bounded_path(const Invocation& inv, std::string_view key, Result<std::string> p) {
  return at_most_bytes(inv, key, std::move(p), kMaxPathBytes, "path");
}

Result<std::string> path_arg(const Invocation& inv, std::string_view key) {
  return bounded_path(inv, key, arg<std::string>(inv, key));
}

Result<std::vector<std::string>> parts_arg(const Invocation& inv) {
  FW_TRY(auto parts, arg<std::vector<std::string>>(inv, "paths"));
  size_t bytes = 0;
  for (const auto& p : parts) bytes += p.size();
  // 300 parts are refused, and so are 2 parts of 3000 bytes each (6000 in all).
  if (parts.size() > kMaxParts || bytes > kMaxPathBytes)
    return arg_refused(inv, "paths", "at most " + std::to_string(kMaxParts) + " paths of " +
                                        std::to_string(kMaxPathBytes) + " bytes in all");
  return parts;
}

// A path text of one argument, mapped by a pure function.
template <class F>
Service::Handler on_path(F f) {
  // Wraps a pure path function as a handler; its string or bool result becomes the Json answer.
  return [f](const Invocation& inv) -> Result<Json> {
    FW_TRY(auto p, path_arg(inv, "path"));
    return f(p);
  };
}

Result<Json> resolve_directory(const Invocation& inv) {
  FW_TRY(auto which, arg<paths::BaseDirectory>(inv, "directory"));
  // "path" is optional; "" means the folder itself.
  FW_TRY(auto below, bounded_path(inv, "path", arg_or<std::string>(inv, "path", "")));
  // The environment is rebuilt on every call, so changed variables or an edited user-dirs.dirs
  // take effect on the next call.
  FW_TRY(auto folder, paths::base_directory(which, paths::process_environment(inv.app().config().identifier)));
  if (below.empty()) return folder;
  // A path below the folder: a leading "/" does not leave it.
  const std::string parts[] = {folder, below};
  // `join` normalizes: "/home/me/.config" and "/x" give "/home/me/.config/x".
  return paths::join(parts);
}

Result<Json> resolve(const Invocation& inv) {
  FW_TRY(auto parts, parts_arg(inv));
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  // Resolving against an unknown folder would give a wrong absolute path, so the call fails
  // instead.
  if (ec) return error("the current folder is unknown: " + ec.message());
  // The cwd is used only when no part is absolute.
  return paths::resolve(parts, cwd.string());
}

Result<Json> join(const Invocation& inv) {
  FW_TRY(auto parts, parts_arg(inv));
  return paths::join(parts);
}

Result<Json> basename(const Invocation& inv) {
  FW_TRY(auto p, path_arg(inv, "path"));
  FW_TRY(auto ext, arg_or<std::string>(inv, "ext", ""));
  return paths::basename(p, ext);
}

class PathService : public Service {
 public:
  PathService() {
    command("resolve_directory", resolve_directory);
    command("resolve", resolve);
    command("join", join);
    command("basename", basename);
    command("normalize", on_path([](const std::string& p) { return paths::normalize(p); }));
    command("dirname", on_path([](const std::string& p) { return paths::dirname(p); }));
    command("extname", on_path([](const std::string& p) { return paths::extname(p); }));
    command("is_absolute", on_path([](const std::string& p) { return paths::is_absolute(p); }));
  }
  std::string_view name() const override { return "path"; }
};

}  // namespace

std::unique_ptr<Service> make_path_service() { return std::make_unique<PathService>(); }

}  // namespace fw::core_services
