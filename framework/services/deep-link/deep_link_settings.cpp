/*
 * Reads the deep-link section of the configuration into DeepLinkSettings and uses those settings
 * to pick a link out of a command line. read_deep_link_settings checks the "mobile" and "desktop"
 * keys, and desktop protocols are read through the JsonRead specialization below.
 * configured_scheme searches every desktop protocol's schemes, and deep_link_from_args accepts a
 * URL only when its scheme is found there.
 */
#include "framework/services/deep-link/deep_link_settings.hpp"

#include <algorithm>
#include <utility>

#include "framework/app/json_read.hpp"

namespace fw {

template <>
struct JsonRead<deep_link::DesktopProtocol> {
  // A protocol must be an object whose "schemes" field reads as a list of strings; an error from
  // read_field is returned as it is.
  static Result<deep_link::DesktopProtocol> from(const Json& v) {
    if (!v.is_object()) return invalid_type(v, "a protocol record with `schemes`");
    FW_TRY(auto schemes, read_field<std::vector<std::string>>(v, "schemes"));
    return deep_link::DesktopProtocol{std::move(schemes)};
  }
};

namespace deep_link {
namespace {

// "desktop" may be a single protocol record or a list of them. A missing key gives no schemes, and
// read errors are wrapped with the field name.
Result<std::vector<DesktopProtocol>> read_desktop(const Json& entry) {
  auto it = entry.find("desktop");
  if (it == entry.end()) return std::vector<DesktopProtocol>{};
  if (it->is_array()) {
    auto list = read_json<std::vector<DesktopProtocol>>(*it);
    if (!list) return in_field("desktop", list.error());
    return list;
  }
  auto one = read_json<DesktopProtocol>(*it);
  if (!one) return in_field("desktop", one.error());
  return std::vector<DesktopProtocol>{std::move(*one)};
}

Result<std::vector<Json>> read_mobile(const Json& entry) {
  auto it = entry.find("mobile");
  if (it == entry.end()) return std::vector<Json>{};
  // Mobile domains are checked only to be objects and are kept as raw JSON.
  if (!it->is_array()) return in_field("mobile", invalid_type(*it, "a list of associated domains"));
  for (const Json& domain : *it)
    if (!domain.is_object()) return in_field("mobile", invalid_type(domain, "an associated domain"));
  return it->get<std::vector<Json>>();
}

}  // namespace

bool configured_scheme(const DeepLinkSettings& settings, std::string_view scheme) {
  return std::any_of(settings.desktop.begin(), settings.desktop.end(), [&](const DesktopProtocol& p) {
    return std::find(p.schemes.begin(), p.schemes.end(), scheme) != p.schemes.end();
  });
}

Result<DeepLinkSettings> read_deep_link_settings(const Json& entry) {
  // A null section gives empty settings, under which no scheme matches. mobile is read before
  // desktop, so when both are wrong the mobile error is reported.
  if (entry.is_null()) return DeepLinkSettings{};
  if (!entry.is_object()) return invalid_type(entry, "the deep-link settings");
  FW_TRY(auto mobile, read_mobile(entry));
  FW_TRY(auto desktop, read_desktop(entry));
  return DeepLinkSettings{std::move(desktop), std::move(mobile)};
}

std::optional<Url> deep_link_from_args(const DeepLinkSettings& settings, const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  auto url = Url::parse(args[1]);
  if (!url || !configured_scheme(settings, url->scheme())) return std::nullopt;
  return std::move(url).value();
}

}  // namespace deep_link
}  // namespace fw
