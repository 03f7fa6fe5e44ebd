// A page call through the bridge on the headless back end, apart stage by stage: decoding the
// message, classifying the page, the access check, the reply, and the whole call for comparison.
// The "allocations" counter is heap allocations per call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/allocation_counter.hpp"
#include "config/context.hpp"
#include "framework/app/core.hpp"
#include "framework/app/page_calls.hpp"
#include "framework/backend/headless/harness.hpp"
#include "framework/ipc/message.hpp"
#include "src/lib.hpp"

namespace {

constexpr std::string_view kPageUrl = "https://app.selvarin.example/?version=0.3.1?version=";

// The program, started once for every benchmark of this file.
struct Running {
  Running() {
    char dir[] = "/tmp/selvarin-bench-XXXXXX";
    if (!mkdtemp(dir)) return;
    folder = dir;
    setenv("XDG_RUNTIME_DIR", dir, 1);
    fw::Builder builder = shell::make_builder();
    auto started = harness.start(builder, config::build_context());
    if (!started) return;
    app = std::make_unique<fw::App>(std::move(started).value());
    harness.run_until_idle();
    body = fw::Json{{"id", 1}, {"cmd", "plugin:app|version"}, {"key", core().ipc_key()}, {"payload", fw::Json::object()}}
               .dump();
    main = core().window_by_label("main")->id();
  }
  ~Running() {
    if (app) core().shutdown_services();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  fw::AppCore& core() { return app->core(); }

  std::string folder;
  fw::Harness harness;
  std::unique_ptr<fw::App> app;
  std::string body;
  fw::WindowId main = 0;
};

Running& running() {
  static Running program;
  return program;
}

template <class Stage>
void per_call(benchmark::State& state, Stage stage) {
  Running& program = running();
  if (!program.app) return state.SkipWithError("the program did not start");
  size_t before = bench::allocations.load();
  for (auto _ : state) stage(program);
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void decode(benchmark::State& state) {
  per_call(state, [](Running& p) {
    auto call = fw::ipc::decode_page_call(p.body, p.core().ipc_key());
    benchmark::DoNotOptimize(call);
  });
}
BENCHMARK(decode)->Name("bridge/decode");

void classify(benchmark::State& state) {
  per_call(state, [](Running& p) {
    auto origin = fw::is_local_page(kPageUrl, p.core().frontend_origin());
    benchmark::DoNotOptimize(origin);
  });
}
BENCHMARK(classify)->Name("bridge/classify");

void check(benchmark::State& state) {
  const fw::acl::PageOrigin origin = fw::acl::LocalPage{};
  per_call(state, [&](Running& p) {
    auto grants = p.core().grants_for_call(p.main, "plugin:app|version", origin);
    benchmark::DoNotOptimize(grants);
  });
}
BENCHMARK(check)->Name("bridge/check");

// A resolver made with the page's reply handle and answered, the reply delivered to the page, which
// takes it (as every page does: an inbox left to grow would time the growth).
void reply(benchmark::State& state) {
  per_call(state, [](Running& p) {
    fw::Resolver(p.core().shared_from_this(), p.main, 1, p.harness.backend().page_reply(p.main)).resolve(fw::Json("0.3.1"));
    benchmark::DoNotOptimize(p.harness.backend().take_page_inbox("main"));
  });
}
BENCHMARK(reply)->Name("bridge/reply");

// The core's part of a call alone: from the message the back end hands over to the reply text it
// hands back for the engine to carry, which this handle drops.
class DroppedReply final : public fw::PageReply {
 public:
  void send(std::string text) override { benchmark::DoNotOptimize(text); }
  void refuse(std::string_view) override {}
};

void core_call(benchmark::State& state) {
  per_call(state, [](Running& p) {
    p.core().page_message(p.main, p.body, kPageUrl, std::make_unique<DroppedReply>());
  });
}
BENCHMARK(core_call)->Name("bridge/core_call");

void whole_call(benchmark::State& state) {
  per_call(state, [](Running& p) {
    p.harness.backend().page_send("main", p.body, std::string(kPageUrl));
    p.harness.backend().pump();
    benchmark::DoNotOptimize(p.harness.backend().take_page_inbox("main"));
  });
}
BENCHMARK(whole_call)->Name("bridge/whole_call");

// Stands in for the engine's reply: keeps the reply's size, as the engine would take the text.
class ReplySink final : public fw::PageReply {
 public:
  explicit ReplySink(size_t& size) : size_(size) {}
  void send(std::string text) override { size_ = text.size(); }
  void refuse(std::string_view reason) override { size_ = reason.size(); }

 private:
  size_t& size_;
};

// A greet with a long name, from the message's text to the reply's, as the engine hands them over.
void greet(benchmark::State& state) {
  Running& program = running();
  if (!program.app) return state.SkipWithError("the program did not start");
  const std::string body = R"({"key":")" + program.core().ipc_key() + R"(","id":1,"cmd":"greet","payload":{"name":")" +
                           std::string(static_cast<size_t>(state.range(0)), 'x') + "\"}}";
  size_t replied = 0;
  per_call(state, [&](Running& p) {
    fw::PageReplyHandle reply = std::make_unique<ReplySink>(replied);
    fw::handle_page_message(p.core(), p.main, body, kPageUrl, reply);
  });
  if (replied < body.size() / 2) state.SkipWithError("the greet was not answered");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(greet)->Name("bridge/greet")->Arg(1024)->Arg(100 * 1024)->Arg(1024 * 1024);

}  // namespace

BENCHMARK_MAIN();
