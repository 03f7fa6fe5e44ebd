// The application context build, and the bridge's cost per page command (decode, classify, check,
// route, reply) for a granted service command and for the shell's "greet".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "bench/allocation_counter.hpp"
#include "config/context.hpp"
#include "framework/app/core.hpp"
#include "framework/backend/headless/harness.hpp"
#include "src/lib.hpp"

namespace {

void build_context(benchmark::State& state) {
  size_t before = bench::allocations.load();
  for (auto _ : state) {
    fw::AppContext ctx = config::build_context();
    benchmark::DoNotOptimize(ctx);
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(build_context)->Unit(benchmark::kMicrosecond);

// The pieces build_context assembles, apart, to show where its time and allocations go.
template <auto make_piece>
void context_piece(benchmark::State& state) {
  size_t before = bench::allocations.load();
  for (auto _ : state) {
    auto piece = make_piece();
    benchmark::DoNotOptimize(piece);
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(context_piece<config::app_settings>)->Name("context_piece/app_settings")->Unit(benchmark::kMicrosecond);
BENCHMARK(context_piece<config::permission_catalog>)
    ->Name("context_piece/permission_catalog")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(context_piece<config::granted_commands>)
    ->Name("context_piece/granted_commands")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(context_piece<config::page_scripts>)->Name("context_piece/page_scripts")->Unit(benchmark::kMicrosecond);

// One page command through the bridge on the headless back end, reply delivered to the page.
void page_command(benchmark::State& state, const char* command, fw::Json payload) {
  char dir[] = "/tmp/selvarin-bench-XXXXXX";
  if (!mkdtemp(dir)) return state.SkipWithError("mkdtemp failed");
  setenv("XDG_RUNTIME_DIR", dir, 1);
  fw::Harness harness;
  fw::Builder builder = shell::make_builder();
  auto app = harness.start(builder, config::build_context());
  if (!app) return state.SkipWithError(app.error().message.c_str());
  harness.run_until_idle();
  const std::string body =
      fw::Json{{"id", 1}, {"cmd", command}, {"key", app->core().ipc_key()}, {"payload", std::move(payload)}}.dump();
  // The frontend's own address, whatever the build's origin: the page counts as local.
  const std::string url = shell::main_window_url(*app);
  size_t before = bench::allocations.load();
  for (auto _ : state) {
    harness.backend().page_send("main", body, url);
    harness.backend().pump();
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
  app->core().shutdown_services();
  std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(page_command, granted_service_command, "plugin:app|version", fw::Json::object());
BENCHMARK_CAPTURE(page_command, greet, "greet", fw::Json{{"name", "Ana"}});

}  // namespace

BENCHMARK_MAIN();
