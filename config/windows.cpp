#include "config/context.hpp"
#include "framework/base/panic.hpp"

namespace config {
namespace {

fw::WindowEntry main_window() {
  fw::WindowEntry w;
  w.label = "main";
  w.url = fw::AppPath{"index.html"};
  w.title = "SelVaRin";
  w.width = 630;
  w.height = 420;
  // Limits equal to the size: the remote application is laid out for exactly this window.
  w.min_width = w.max_width = 630;
  w.min_height = w.max_height = 420;
  // Hidden until start-up hands over from the splash window.
  w.visible = false;
  w.accept_first_mouse = true;
  w.use_https_scheme = true;
  w.devtools = true;
  return w;
}

fw::WindowEntry splash_window() {
  fw::WindowEntry w;
  w.label = "splash";
  // The setup hook navigates it to the built-in loading page.
  w.url = fw::SchemeUrl{fw::expect_ok(fw::Url::parse("about:blank"))};
  w.title = "SelVaRin...";
  return w;
}

}  // namespace

std::vector<fw::WindowEntry> window_entries() { return {main_window(), splash_window()}; }

}  // namespace config
