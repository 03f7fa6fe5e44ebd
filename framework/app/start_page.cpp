#include "framework/app/start_page.hpp"

#include <glib.h>

#include <string>

#include "framework/app/protocol.hpp"
#include "framework/base/panic.hpp"

namespace fw {
namespace {

bool label_char(gunichar c) { return g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_'; }

bool valid_label(std::string_view label) {
  // With a length, GLib also refuses a NUL byte inside the text.
  if (!g_utf8_validate(label.data(), static_cast<gssize>(label.size()), nullptr)) return false;
  const char* end = label.data() + label.size();
  for (const char* p = label.data(); p < end; p = g_utf8_next_char(p))
    if (!label_char(g_utf8_get_char(p))) return false;
  return true;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // for compilers without aggregate deduction

Result<Url> page_address(const StartPage& page, const Url& base) {
  return std::visit(Overloaded{
                        [&](const AppPath& p) -> Result<Url> {
                          // The configured entry page is the frontend itself: joining would lose its query.
                          if (p.path == "index.html") return base;
                          return base.join(p.path);
                        },
                        [](const ExternalUrl& u) -> Result<Url> { return u.url; },
                        [](const SchemeUrl& u) -> Result<Url> { return u.url; },
                    },
                    page);
}

// Any other scheme either runs the address itself (javascript:), carries content that no server
// vouches for (data:, blob:), reads local files (file:) or hands the window to another program.
bool window_may_load(const Url& url) {
  const std::string_view scheme = url.scheme();
  return scheme == "http" || scheme == "https" || scheme == kAppProtocolScheme || url.str() == "about:blank";
}

}  // namespace

Status validate_label(std::string_view label) {
  if (label.empty()) return error("a window label cannot be empty");
  if (label.size() > kMaxLabelBytes) return error("a window label is at most " + std::to_string(kMaxLabelBytes) + " bytes");
  if (!valid_label(label)) return error(std::string(invalid_label_message));
  return {};
}

std::string duplicate_label_error(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}

Url base_address(const AppSettings& settings) {
  const auto& frontend = settings.build.frontend_dist;
  if (frontend)
    if (const auto* remote = std::get_if<RemoteUrl>(&*frontend)) return remote->url;
  return expect_ok(Url::parse(kAppProtocolBase));
}

Result<ResolvedStartPage> resolve_start_page(const StartPage& page, const AppSettings& settings,
                                             bool /*use_https_scheme*/) {
  Url base = base_address(settings);
  auto url = page_address(page, base);
  if (!url) return url.error();
  if (!window_may_load(*url)) return error("a window cannot start on a " + std::string(url->scheme()) + " URL");
  bool under_base = url->same_origin(base);
  return ResolvedStartPage{std::move(url).value(), under_base};
}

}  // namespace fw
