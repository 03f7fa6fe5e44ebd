/*
 * Reads the updater's JSON settings entry into UpdaterSettings and, for each check, turns the
 * configured endpoints into concrete URLs. Endpoint texts are parsed once at read time with their
 * braces percent-encoded, so the substitution markers survive URL parsing. check_endpoints later
 * swaps in the version, target and architecture and parses each result again. Plain-http endpoints
 * are refused at read time unless the insecure transport flag is set.
 */
#include "framework/services/updater/updater_settings.hpp"

#include <array>
#include <utility>

#include "framework/app/json_read.hpp"
#include "framework/base/percent.hpp"

namespace fw {

template <>
struct EnumNames<updater::InstallMode> {
  static constexpr std::pair<std::string_view, updater::InstallMode> names[] = {
      {"basicUi", updater::InstallMode::BasicUi},
      {"quiet", updater::InstallMode::Quiet},
      {"passive", updater::InstallMode::Passive}};
};

template <>
struct JsonRead<updater::WindowsOptions> {
  static Result<updater::WindowsOptions> from(const Json& v) {
    if (!v.is_object()) return invalid_type(v, "the Windows installer options");
    // A missing installMode or installerArgs falls back to the WindowsOptions defaults: Passive
    // and no arguments.
    updater::WindowsOptions defaults;
    FW_TRY(auto mode, read_field_or(v, "installMode", defaults.install_mode));
    FW_TRY(auto args, read_field_or(v, "installerArgs", defaults.installer_args));
    return updater::WindowsOptions{mode, std::move(args)};
  }
};

namespace updater {
namespace {

constexpr std::string_view insecure_flag = "dangerousInsecureTransportProtocol";
constexpr std::string_view insecure_flag_kebab = "dangerous-insecure-transport-protocol";

Result<bool> read_insecure_flag(const Json& entry) {
  // The flag may be spelled in camelCase or kebab-case. Both at once is an error, and neither
  // means false.
  bool camel = entry.contains(insecure_flag), kebab = entry.contains(insecure_flag_kebab);
  if (camel && kebab) return error("duplicate field `" + std::string(insecure_flag) + "`");
  return read_field_or(entry, kebab ? insecure_flag_kebab : insecure_flag, false);
}

// Braces are not URL characters; a marker is kept in its percent-encoded form until a check.
std::string encode_braces(std::string_view text) {
  std::string out;
  // Each brace becomes its percent-encoded form, and every other character is kept as is.
  for (char c : text) {
    if (c == '{' || c == '}')
      out += percent_encode(std::string_view(&c, 1));
    else
      out.push_back(c);
  }
  return out;
}

Result<std::vector<Url>> read_endpoints(const Json& entry) {
  FW_TRY(auto texts, read_field_or(entry, "endpoints", std::vector<std::string>{}));
  std::vector<Url> endpoints;
  for (const std::string& text : texts) {
    auto url = Url::parse(encode_braces(text));
    // The first endpoint that fails to parse rejects the whole settings entry, with the field name
    // put in front of the reason.
    if (!url) return in_field("endpoints", url.error());
    endpoints.push_back(std::move(url).value());
  }
  return endpoints;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that contains the marker is not
  // replaced again. For "a{{arch}}b" with x86_64, the match at 1 gives "ax86_64b" and the next
  // search starts at 7.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

Result<UpdaterSettings> read_updater_settings(const Json& entry) {
  if (!entry.is_object()) return invalid_type(entry, "the updater settings");
  FW_TRY(bool insecure, read_insecure_flag(entry));
  FW_TRY(auto endpoints, read_endpoints(entry));
  FW_TRY(auto pubkey, read_field<std::string>(entry, "pubkey"));
  FW_TRY(auto windows, read_field_or(entry, "windows", std::optional<WindowsOptions>{}));
  // Without the insecure flag, a single endpoint whose scheme is not https refuses the whole
  // settings entry.
  if (!insecure)
    for (const Url& endpoint : endpoints)
      if (endpoint.scheme() != "https") return error(ErrorKind::NotAllowed, std::string(insecure_endpoint_message));
  return UpdaterSettings{insecure, std::move(endpoints), std::move(pubkey), std::move(windows)};
}

Result<std::vector<Url>> check_endpoints(const UpdaterSettings& settings, const CheckValues& values) {
  if (settings.endpoints.empty()) return error(std::string(no_endpoints_message));
  const std::array<std::pair<std::string_view, std::string_view>, 3> markers{{
      {"{{current_version}}", values.current_version},
      {"{{target}}", values.target},
      {"{{arch}}", values.arch},
  }};
  std::vector<Url> out;
  for (const Url& endpoint : settings.endpoints) {
    std::string text = endpoint.str();
    for (const auto& [marker, value] : markers) {
      replace_all(text, marker, value);
      // Both spellings of each marker are replaced, so substitution works whichever form the
      // stored URL text keeps.
      replace_all(text, percent_encode(marker), value);
    }
    // Each substituted text is parsed again, and one that is no longer a valid URL fails the whole
    // check.
    FW_TRY(Url url, Url::parse(text));
    out.push_back(std::move(url));
  }
  return out;
}

}  // namespace updater
}  // namespace fw
