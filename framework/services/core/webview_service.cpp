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
    command("get_all_webviews", [](const Invocation& inv) -> Result<Json> {
      Json list = Json::array();
      for (const auto& w : inv.app().webview_windows())
        list.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
      return list;
    });
    command("webview_position", [](const Invocation& inv) {
      return read_state(inv, [](const WindowState& s) { return position_json(s.webview_position); });
    });
    command("webview_size", [](const Invocation& inv) {
      return read_state(inv, [](const WindowState& s) { return size_json(s.webview_size); });
    });
    // Deferred: the back end reports once the print job has been handed on.
    deferred_command("print", [](Invocation inv) {
      auto window = arg_window(inv);
      if (!window) return inv.resolver.reject(std::move(window).error());
      backend_of(inv).print(window->id(), [resolver = inv.resolver](Status printed) mutable {
        if (!printed) return resolver.reject(std::move(printed).error());
        resolver.resolve(nullptr);
      });
    });
    command("create_webview_window", create_window_from_options);
  }
  std::string_view name() const override { return "webview"; }
};

}  // namespace

std::unique_ptr<Service> make_webview_service() { return std::make_unique<WebviewService>(); }

}  // namespace fw::core_services
