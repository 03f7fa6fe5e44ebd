// "webview": the webviews of the windows (one each, filling its window's content area), printing,
// and new windows with their webviews. Developer tools are not offered.
#include "framework/app/args.hpp"
#include "framework/services/core/core_services.hpp"
#include "framework/services/core/window_commands.hpp"

namespace fw::core_services {
namespace {

class WebviewService : public Service {
 public:
  WebviewService() {
    deferred_command("get_all_webviews", [](Invocation inv) {
      Json list = Json::array();
      for (const auto& w : inv.app().webview_windows()) list.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
      inv.resolver.resolve(std::move(list));
    });
    deferred_command("webview_position", [](Invocation inv) {
      answer_from_state(inv, [](const WindowState& s) { return position_json(s.webview_position); });
    });
    deferred_command("webview_size", [](Invocation inv) {
      answer_from_state(inv, [](const WindowState& s) { return size_json(s.webview_size); });
    });
    deferred_command("print", [](Invocation inv) {
      auto window = arg_window(inv);
      if (!window) return inv.resolver.reject(window.error().message);
      backend_of(inv).print(window->id(), [resolver = inv.resolver](Status printed) mutable {
        if (!printed) return resolver.reject(printed.error().message);
        resolver.resolve(nullptr);
      });
    });
    deferred_command("create_webview_window", [](Invocation inv) { create_window_from_options(std::move(inv)); });
  }
  std::string_view name() const override { return "webview"; }
};

}  // namespace

std::unique_ptr<Service> make_webview_service() { return std::make_unique<WebviewService>(); }

}  // namespace fw::core_services
