#pragma once
#include <string_view>

namespace splash {

// The built-in loading page: static HTML with its two images inline, so it needs nothing from
// outside and can travel as a data URL. Assembled at build time from splash/splash_page.html.
std::string_view splash_page();

}  // namespace splash
