// An application with the single-instance, updater and process services on the headless back end,
// whose "main" page makes the calls that second starts ask for: a second start with the arguments
// COMMAND PAYLOAD makes "main" call COMMAND with the JSON PAYLOAD. It prints "setup" once it is the
// instance, "call COMMAND" for each call made and "reply JSON" for each reply the page receives.
// The updater's endpoint and key, the loopback server's certificate authority, the download folder
// and the crash-report DSN come from SELVARIN_TEST_UPDATE_URL, SELVARIN_TEST_UPDATE_KEY,
// SELVARIN_TEST_CA_FILE, SELVARIN_TEST_DOWNLOADS and SELVARIN_TEST_CRASH_DSN.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/context.hpp"
#include "framework/backend/headless/harness.hpp"
#include "framework/backend/headless/headless_backend.hpp"
#include "framework/base/stdio.hpp"
#include "framework/crash/client.hpp"
#include "framework/services/builder.hpp"
#include "framework/services/services.hpp"
#include "framework/services/updater/updater_service.hpp"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

fw::HeadlessBackend& headless(fw::App& app) { return dynamic_cast<fw::HeadlessBackend&>(app.backend()); }

void call_from_main(fw::App& app, const std::vector<std::string>& args) {
  if (args.size() < 3) return;
  static int next_id = 1;
  fw::Json payload = fw::Json::parse(args[2], nullptr, false);
  fw::Json call = {{"id", next_id++}, {"cmd", args[1]}, {"key", fw::Harness::run_key(app)}, {"payload", payload}};
  fw::out_line("call " + args[1]);
  headless(app).page_send("main", call.dump());
}

// The page's replies, as they arrive; the process ends with this thread still running.
void print_replies(fw::App app) {
  std::thread([app]() mutable {
    for (;;) {
      for (const fw::Json& message : headless(app).take_page_inbox("main"))
        if (message["kind"] == "reply") fw::out_line("reply " + message.dump());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  fw::set_process_args(argc, argv);
  fw::crash::Options crash_options;
  crash_options.trusted_ca_file = env("SELVARIN_TEST_CA_FILE");
  crash_options.https_proxy = "";
  fw::crash::Guard crash_guard = fw::crash::init(env("SELVARIN_TEST_CRASH_DSN"), crash_options);

  fw::updater::ServiceOptions updater;
  updater.trusted_ca_file = env("SELVARIN_TEST_CA_FILE");
  updater.download_folder = env("SELVARIN_TEST_DOWNLOADS");
  fw::Builder builder = fw::default_builder();
  builder.add_service(fw::make_single_instance_service(
                          [](fw::App& app, const auto& args, const auto&) { call_from_main(app, args); }))
      .add_service(fw::updater::make_service(std::move(updater)))
      .add_service(fw::make_process_service());
  builder.setup([](fw::App& app) -> fw::Status {
    print_replies(app);
    fw::out_line("setup");
    return {};
  });
  fw::AppContext context = config::build_context();
  context.settings.plugins["updater"] = {{"endpoints", {env("SELVARIN_TEST_UPDATE_URL")}},
                                         {"pubkey", env("SELVARIN_TEST_UPDATE_KEY")}};
  auto s = builder.run(std::move(context));
  fw::err_line("run failed: " + s.error().message);
  return 1;
}
