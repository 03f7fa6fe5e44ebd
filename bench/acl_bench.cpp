// The access check that the command bridge runs for every page command, and the cost of building
// the access configuration. The "allocations" counter is heap allocations per check.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/allocation_counter.hpp"
#include "config/context.hpp"

namespace {

// The checker is built on the first call and kept in a function-local static, so every
// grants_for_call benchmark shares one instance and its construction cost stays out of the timed
// loop; access_configuration measures that cost on its own.
const fw::acl::AccessChecker& checker() {
  static const fw::acl::AccessChecker built{config::permission_catalog(),
                                            config::access_table(config::granted_commands())};
  return built;
}

// The key and label arrive by value because RegisterBenchmark stores the extra arguments it is
// given; the label is passed for both label arguments of grants_for_call.
void grants_for_call(benchmark::State& state, std::string key, std::string label) {
  const auto& access = checker();
  const fw::acl::PageOrigin local = fw::acl::LocalPage{};
  // The counter difference is divided by the iteration count through kAvgIterations, so 3000
  // allocations over 1000 checks report 3.
  size_t before = bench::allocations.load();
  for (auto _ : state) {
    auto grants = access.grants_for_call(key, label, label, local);
    benchmark::DoNotOptimize(grants);
  }
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// Registers six benchmarks, three keys for each of two labels, named for example
// "grants_for_call/refused/splash".
void register_checks() {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"granted", "plugin:window|show"},
      {"refused", "plugin:process|exit"},
      {"mixed", "plugin:opener|open_url"},
  };
  for (const auto& [kind, key] : keys) {
    for (const std::string label : {"main", "splash"}) {
      benchmark::RegisterBenchmark(("grants_for_call/" + kind + "/" + label).c_str(), grants_for_call, key, label);
    }
  }
}

// Every iteration rebuilds the catalog, the granted commands and the access table, so this times
// the whole configuration; it keeps no allocation counter.
void access_configuration(benchmark::State& state) {
  for (auto _ : state) {
    fw::acl::AccessChecker built{config::permission_catalog(), config::access_table(config::granted_commands())};
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(access_configuration)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Registration comes before RunSpecifiedBenchmarks so that these runtime-registered benchmarks
  // are among those it can select and run.
  register_checks();
  benchmark::Initialize(&argc, argv);
  // Any command-line flag the library does not recognise ends the program with status 1 before
  // anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
