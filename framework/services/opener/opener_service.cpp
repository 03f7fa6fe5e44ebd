/*
 * Implements the "opener" commands "open_url" and "open_path". Each reads a target and an optional
 * "with" program from the call, then gathers one set of entry lists from each grant's command
 * scope and one from the opener's plugin scope. The launcher gets the target only when it has no
 * control characters, is a path or has a URL scheme, no deny entry fits it and at least one allow
 * entry does. The work runs on a task spawned by the app, and the call's resolver is settled with
 * the result. The default launcher starts the handler with posix_spawnp and reaps it on a detached
 * thread.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <variant>

#include "embedded/js_opener_links.hpp"
#include "framework/app/invoke.hpp"
#include "framework/base/glob.hpp"
#include "framework/services/opener/opener.hpp"
#include "framework/services/services.hpp"

// posix_spawnp takes the environment explicitly; passing this hands the launched program the
// current process environment.
extern char** environ;

namespace fw::opener {
namespace {

constexpr std::string_view kName = "opener";

enum class Target : uint8_t { Url, Path };

// One scope value as the opener reads it: {"url"|"path": glob, "app"?: true|false|"program"}.
struct ScopeEntry {
  Target target;
  GlobPattern pattern;
  std::variant<std::monostate, bool, std::string> app;  // absent: only calls that name no program

  // Worked cases: an entry with no "app" fits only when the call names no program. With "app":
  // true it fits any program or none, and with "app": false it fits nothing. With "app": "viewer"
  // it fits only a call whose program is exactly "viewer".
  bool fits(Target t, const std::string& value, const std::optional<std::string>& program) const {
    if (t != target || !pattern.matches(value)) return false;
    if (std::holds_alternative<std::monostate>(app)) return !program;
    if (const bool* any = std::get_if<bool>(&app)) return *any;
    return program && *program == std::get<std::string>(app);
  }
};

struct EntryLists {
  std::vector<ScopeEntry> allow, deny;
};

Result<ScopeEntry> read_entry(const Json& v) {
  // Every refusal message carries the entry's own JSON, so a bad scope can be found in the
  // configuration.
  auto invalid = [&](std::string why) { return error("invalid opener scope entry " + v.dump() + ": " + why); };
  if (!v.is_object()) return invalid("not an object");
  const bool has_url = v.contains("url"), has_path = v.contains("path");
  // Both keys present and both absent are refused alike.
  if (has_url == has_path) return invalid("needs exactly one of \"url\" and \"path\"");
  const Json& glob = v.at(has_url ? "url" : "path");
  if (!glob.is_string()) return invalid("the pattern is not a string");
  auto pattern = GlobPattern::compile(glob.get<std::string>());
  if (!pattern) return invalid(pattern.error().message);
  // `app` starts as monostate, so an entry without "app" keeps the no-program rule in `fits`.
  ScopeEntry entry{has_url ? Target::Url : Target::Path, std::move(pattern).value(), std::monostate{}};
  if (auto app = v.find("app"); app != v.end()) {
    if (app->is_boolean()) {
      entry.app = app->get<bool>();
    } else if (app->is_string()) {
      entry.app = app->get<std::string>();
    } else {
      return invalid("\"app\" must be a boolean or a string");
    }
  }
  return entry;
}

// One invalid entry fails the whole conversion through FW_TRY. Entries keep their order, and the
// lists are handed over as a shared pointer.
Result<acl::AccessChecker::Converted> convert(const std::vector<Json>& allow, const std::vector<Json>& deny) {
  auto lists = std::make_shared<EntryLists>();
  for (auto [source, out] : {std::pair{&allow, &lists->allow}, std::pair{&deny, &lists->deny}}) {
    for (const Json& v : *source) {
      FW_TRY(ScopeEntry e, read_entry(v));
      out->push_back(std::move(e));
    }
  }
  return acl::AccessChecker::Converted(std::move(lists));
}

// The command scopes of the call's grants, then the opener's plugin scope; converted once each.
Result<std::vector<std::shared_ptr<const EntryLists>>> scope_lists(const Invocation& inv) {
  const App app = inv.app();
  std::vector<std::shared_ptr<const EntryLists>> out;
  for (const auto& grant : inv.grants) {
    // A grant without a scope id contributes no list.
    if (!grant.scope_id) continue;
    FW_TRY(auto converted, app.converted_command_scope(*grant.scope_id, kName, convert));
    // The value came from `convert`, so it is cast back to EntryLists.
    out.push_back(std::static_pointer_cast<const EntryLists>(converted));
  }
  // The plugin scope is always appended last, so `out` is never empty. If every list is empty,
  // nothing is allowed.
  FW_TRY(auto converted, app.converted_plugin_scope(kName, kName, convert));
  out.push_back(std::static_pointer_cast<const EntryLists>(converted));
  return out;
}

bool allowed(const std::vector<std::shared_ptr<const EntryLists>>& lists, Target t, const std::string& value,
             const std::optional<std::string>& program) {
  auto any_fits = [&](auto member) {
    for (const auto& l : lists)
      for (const ScopeEntry& e : (*l).*member)
        if (e.fits(t, value, program)) return true;
    return false;
  };
  // Deny is checked across all lists first: a deny entry fitting in any grant or in the plugin
  // scope refuses, even when another list allows. Without any fitting allow entry the answer is
  // also no.
  return !any_fits(&EntryLists::deny) && any_fits(&EntryLists::allow);
}

bool has_control_character(std::string_view s) {
  // The cast keeps bytes 0x80 and above (UTF-8) accepted. NUL, newline and DEL are refused.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// A scheme (an ASCII letter, then letters, digits, "+", "-" or "."), then ":".
bool is_absolute_url(std::string_view s) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto scheme_char = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !letter(s[0])) return false;
  return std::all_of(s.begin() + 1, s.begin() + static_cast<std::ptrdiff_t>(colon), scheme_char);
}

// The launcher must get exactly what the scope lists judged: a C string ends at the first NUL, and
// the default handler takes anything without a scheme for a local file.
bool can_hand_on(Target target, const std::string& value, const std::optional<std::string>& program) {
  if (has_control_character(value) || (program && has_control_character(*program))) return false;
  // Paths skip the scheme test; a URL without a scheme is refused.
  return target == Target::Path || is_absolute_url(value);
}

Result<Json> open(const Invocation& inv, const Launcher& launcher, Target target) {
  const char* key = target == Target::Url ? "url" : "path";
  FW_TRY(std::string value, arg_string(inv, key));
  FW_TRY(std::optional<std::string> program, arg_optional_string(inv, "with"));
  FW_TRY(auto lists, scope_lists(inv));
  // Both checks produce the same refusal text, so the caller cannot tell which one failed.
  if (!can_hand_on(target, value, program) || !allowed(lists, target, value, program)) {
    std::string refusal = std::string("Not allowed to open ") + key + " " + value;
    if (program) refusal += " with " + *program;
    return error(ErrorKind::NotAllowed, std::move(refusal));
  }
  FW_CHECK(launcher(value, program));
  return nullptr;
}

class OpenerService : public Service {
 public:
  explicit OpenerService(Launcher launcher) : launcher_(std::move(launcher)) {
    // Scope conversion and launching stay off the event loop.
    for (auto [name, target] : {std::pair{"open_url", Target::Url}, std::pair{"open_path", Target::Path}}) {
      // The spawned task reaches `launcher_` through `this`, so the service must outlive every
      // task it starts.
      deferred_command(name, [this, target = target](Invocation inv) {
        App app = inv.app();
        // The invocation moves into the task; `settle` resolves or rejects with whatever `open`
        // returned.
        app.spawn(
            [this, target, inv = std::move(inv)]() mutable { inv.resolver.settle(open(inv, launcher_, target)); });
      });
    }
    command("reveal_item_in_dir", [](const Invocation&) -> Result<Json> {
      return error(ErrorKind::Unavailable, "revealing an item in its folder is not supported on this desktop");
    });
  }
  std::string_view name() const override { return kName; }
  std::string init_script() const override { return std::string(js_opener_links_view()); }

 private:
  Launcher launcher_;
};

}  // namespace

Status launch_detached(const std::string& target, const std::optional<std::string>& program) {
  std::string exe = program.value_or("xdg-open");
  // argv[0] is the program name and the target is the only argument. The const_cast only satisfies
  // the char* array type.
  char* argv[] = {exe.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
  if (int rc = posix_spawnp(&pid, exe.c_str(), nullptr, nullptr, argv, environ); rc != 0)
    return error("failed to start " + exe + ": " + std::strerror(rc));
  // The handler lives on by itself; reap it from a worker so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    // Only an interruption by a signal is retried; any other waitpid failure ends the thread.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::unique_ptr<Service> make_service(Launcher launcher) { return std::make_unique<OpenerService>(std::move(launcher)); }

}  // namespace fw::opener

namespace fw {
std::unique_ptr<Service> make_opener_service() { return opener::make_service(opener::launch_detached); }
}  // namespace fw
