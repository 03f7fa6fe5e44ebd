/*
 * Gives each test its own temporary folder through environment variables, starts the app with a
 * builder through the headless harness, and cleans up afterwards. The helpers act as a page: call
 * sends a command message with the harness's run key, runs the loop until idle, then finds the
 * reply by id in the window's inbox. A test must call start before app, call or rejection, because
 * app_ is set only when the harness starts successfully.
 */
#pragma once
// Runs the application on the headless back end with virtual time, and plays the pages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/context.hpp"
#include "framework/backend/headless/harness.hpp"

namespace testing_support {

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test process gets its own rendezvous and data folders.
    char tmpl[] = "/tmp/selvarin-test-XXXXXX";
    // mkdtemp fills in the X's in place, so tmpl then holds the created folder's path.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  }
  void TearDown() override {
    if (app_) fw::Harness::shutdown_services(*app_);  // releases the single-instance rendezvous
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(dir_, ec);
  }

  void start(fw::Builder& builder, fw::AppContext context = config::build_context()) {
    auto r = harness_.start(builder, std::move(context));
    ASSERT_TRUE(r.ok()) << r.error().message;
    app_.emplace(*r);
  }

  fw::App& app() { return *app_; }
  fw::HeadlessBackend& backend() { return harness_.backend(); }
  fw::Harness& harness() { return harness_; }

  static std::string frontend_url() { return "https://app.selvarin.example/?version=0.3.1?version="; }

  // The page in `label` calls `command`; returns the reply ({"ok":..,"value":..}) or nothing.
  std::optional<fw::Json> call(std::string_view label, std::string_view command, fw::Json payload = fw::Json::object(),
                               std::optional<std::string> page_url = frontend_url()) {
    // Ids start at 1 and are never reused within a test, so reply can tell answers apart.
    uint64_t id = next_call_++;
    fw::Json msg = {{"id", id}, {"cmd", command}, {"key", fw::Harness::run_key(app())}, {"payload", std::move(payload)}};
    backend().page_send(label, msg.dump(), std::move(page_url));
    harness_.run_until_idle();
    return reply(label, id);
  }

  // Returns the first reply with this id in the window's inbox, or nothing if the window is gone
  // or no such reply arrived.
  std::optional<fw::Json> reply(std::string_view label, uint64_t id) {
    auto w = backend().window(label);
    if (!w) return std::nullopt;
    for (const auto& m : w->page_inbox)
      if (m["kind"] == "reply" && m["id"] == id) return m;
    return std::nullopt;
  }

  // Turns a reply into one string: "<no reply>", "<resolved JSON>" for a success, or the error
  // text for a failure.
  std::string rejection(std::string_view label, std::string_view command, fw::Json payload = fw::Json::object(),
                        std::optional<std::string> page_url = frontend_url()) {
    auto r = call(label, command, std::move(payload), std::move(page_url));
    if (!r) return "<no reply>";
    if ((*r)["ok"] == true) return "<resolved " + (*r)["value"].dump() + ">";
    return (*r)["value"].get<std::string>();
  }

  // Public to subclasses so tests that build raw messages draw their ids from the same counter.
  uint64_t next_call_ = 1;
  std::string dir_;
  fw::Harness harness_;
  std::optional<fw::App> app_;
};

}  // namespace testing_support
