// The GTK back end on its own, under a private X display: the loading page rendered in a splash
// window held open, the bridge both ways, the committed address as the page's origin, and window
// operations that must not show, close or restore anything.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "embedded/js_bridge.hpp"
#include "embedded/js_core.hpp"
#include "embedded/js_ipc.hpp"
#include "framework/app/backend.hpp"
#include "framework/backend/gtk/page_bridge_module.hpp"
#include "framework/base/base64.hpp"
#include "framework/base/panic.hpp"
#include "framework/base/percent.hpp"
#include "splash/splash_page.hpp"
#include "tests/e2e/desktop.hpp"

namespace e2e {
namespace {

// The bridge script is built with this key, and
// RepliesReachThePageAndTheOriginIsTheCommittedAddress checks that each page call carries it.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

// 20 is the length of the placeholder, and only its first occurrence is replaced. If there is no
// placeholder, find returns npos and replace throws std::out_of_range.
std::string bridge_script() {
  std::string s(js_bridge_view());
  s.replace(s.find("__SELVARIN_IPC_KEY__"), 20, kKey);
  return s;
}

// Calls "painted" once the page has been laid out and drawn, then "replied" with what it got back.
constexpr const char* kProbeScript =
    "addEventListener('load',function(){requestAnimationFrame(function(){requestAnimationFrame(function(){"
    "setTimeout(function(){window.selvarin.invoke('painted',{}).then(function(v){"
    "window.selvarin.invoke('replied',{value:v});},function(e){window.selvarin.invoke('replied',{error:e.message});});"
    "},300);});});});";

// One call from a page as the host received it: the sending window, the parsed call, the address
// of the page that sent it, and the channel for answering it.
struct PageMessage {
  fw::WindowId window;
  fw::Json body;
  std::string page_url;
  std::shared_ptr<fw::PageReply> reply;
};

// Records what the back end tells the host: close requests and destroyed windows by id, and each
// page call, which it hands to on_message if one is set.
class RecordingHost : public fw::BackendHost {
 public:
  std::function<void(const PageMessage&)> on_message;
  std::vector<fw::WindowId> close_requests, destroyed;
  // Every call's reply, so that a call the test leaves unanswered waits, as the program's would.
  std::vector<std::shared_ptr<fw::PageReply>> replies;

  void window_close_requested(fw::WindowId id) override { close_requests.push_back(id); }
  void window_destroyed(fw::WindowId id) override { destroyed.push_back(id); }
  void window_event(fw::WindowId, const fw::WindowEvent&) override {}
  void page_committed(fw::WindowId) override {}
  void page_message(fw::WindowId id, std::string_view body, std::string_view page_url,
                    fw::PageReplyHandle reply) override {
    // The body is parsed as JSON here, so a test reads the call's id, cmd, key and payload fields
    // directly.
    PageMessage m{id, fw::Json::parse(body), std::string(page_url), std::move(reply)};
    replies.push_back(m.reply);
    if (on_message) on_message(m);
  }
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host is attached before any window exists, so no message or window event can arrive
    // without it.
    backend_ = fw::make_backend();
    backend_->attach(&host_);
  }

  fw::WindowId create(const std::string& label, const std::string& title, const std::string& url, bool visible,
                      const std::string& page_script = kProbeScript) {
    fw::WindowEntry entry;
    entry.label = label;
    entry.title = title;
    entry.visible = visible;
    // The init scripts run in this order, with the page's own script last. Data and runtime
    // folders go under the session's folder, so nothing is shared with other runs.
    fw::WebviewSetup setup{.start_url = fw::Url::parse(url).value(),
                           .bridge_script = bridge_script(),
                           .init_scripts = {std::string(js_ipc_view()), std::string(js_core_view()), page_script},
                           .data_directory = session_.dir() + "/data",
                           .default_icon = std::nullopt,
                           .parent = std::nullopt,
                           .assets = nullptr,
                           .runtime_directory = session_.dir() + "/run"};
    auto id = backend_->create_window(entry, setup);
    EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().message);
    // Id 0 stands for a failed creation, which the expectation above has already reported.
    return id.ok() ? *id : 0;
  }

  // A page of its own in a visible window; its script runs once the page has loaded.
  fw::WindowId create_page(const std::string& html, const std::string& script) {
    // The html travels percent-encoded in a data: address, and the window is always the visible
    // "main" one.
    return create("main", "SelVaRin", "data:text/html;charset=utf-8," + fw::percent_encode(html), true,
                  "addEventListener('load',function(){" + script + "});");
  }

  void reply(const PageMessage& m, fw::Json value) {
    // A reply names the call's id, so the page script can settle the matching call; value is what
    // that call resolves with.
    m.reply->send(fw::Json{{"kind", "reply"}, {"id", m.body["id"]}, {"ok", true}, {"value", std::move(value)}}.dump());
  }

  // Runs the loop until the test quits it, at most 40 seconds.
  void run(std::function<void()> on_ready) {
    // This timer stops a loop that the test never quits, so a lost message fails the test instead
    // of hanging it.
    guint guard = g_timeout_add_seconds(40, [](gpointer be) -> gboolean {
      static_cast<fw::Backend*>(be)->quit();
      ADD_FAILURE() << "the loop ran into its time limit";
      return G_SOURCE_CONTINUE;  // removed below, whether it fired or not
    }, backend_.get());
    // Blocks until quit; on_ready runs once the loop is running.
    EXPECT_TRUE(backend_->run(std::move(on_ready)).ok()) << "the loop did not start";
    g_source_remove(guard);
    // Calls left pending during the run keep their reply channel until the loop has ended.
    host_.replies.clear();
  }

  Session session_;
  RecordingHost host_;
  std::shared_ptr<fw::Backend> backend_;
};

struct Rgb {
  int r, g, b;
  // Red, green and blue are weighted 3, 6 and 1 tenths: white gives 255, and pure red (255, 0, 0)
  // gives 76.
  int luma() const { return (r * 3 + g * 6 + b) / 10; }
};

Rgb pixel(GdkPixbuf* picture, int x, int y) {
  // The byte offset of (x, y) is y full rows of rowstride bytes plus x pixels of n_channels bytes
  // each; the first three bytes are read as red, green and blue.
  const guchar* p = gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
                    x * gdk_pixbuf_get_n_channels(picture);
  return {p[0], p[1], p[2]};
}

TEST_F(BackendTest, TheLoadingPageIsRenderedInTheSplashWindow) {
  const std::string data_url = "data:text/html;charset=utf-8," + fw::percent_encode(splash::splash_page());
  const std::string shot = std::filesystem::current_path().string() + "/e2e-splash-window.png";
  std::string origin;
  bool captured = false;
  // On the painted call, this records the page's address, screenshots the one visible window of
  // this process, and stops the loop.
  host_.on_message = [&](const PageMessage& m) {
    if (m.body["cmd"] != "painted") return;
    origin = m.page_url;
    const auto windows = visible_windows_of(::getpid());
    // More than one visible window, or a failed screenshot, leaves captured false.
    captured = windows.size() == 1 && screenshot(windows[0].id, shot);
    backend_->quit();
  };
  run([&] { create("splash", "SelVaRin...", data_url, true); });
  ASSERT_TRUE(captured);
  EXPECT_TRUE(origin.starts_with("data:text/html")) << origin;

  GError* err = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(shot.c_str(), &err);
  ASSERT_TRUE(picture) << (err ? err->message : "");
  // The splash window is expected at 800 by 600, with the logo at its centre (400, 300).
  ASSERT_EQ(gdk_pixbuf_get_width(picture), 800);
  ASSERT_EQ(gdk_pixbuf_get_height(picture), 600);
  const int cx = 400, cy = 300;
  // A corner pixel, well away from both discs and the spinner.
  const Rgb background = pixel(picture, 10, 10);
  const Rgb outer_disc = pixel(picture, cx + 26, cy);  // only the wide, faint disc reaches here
  const Rgb inner_disc = pixel(picture, cx + 20, cy);  // both discs overlap, the spinner ends before
  // Of the 169 pixels in the 13 by 13 square at the centre, more than 10 must be much brighter
  // than the inner disc for the logo to count as drawn.
  int bright_in_logo = 0;
  for (int y = cy - 6; y <= cy + 6; ++y)
    for (int x = cx - 6; x <= cx + 6; ++x) bright_in_logo += pixel(picture, x, y).luma() > inner_disc.luma() + 40;
  g_object_unref(picture);
  // Brightness must fall from background to outer disc to inner disc, by more than 10 and then by
  // more than 40.
  EXPECT_GT(background.luma(), outer_disc.luma() + 10) << "the outer disc is missing";
  EXPECT_GT(outer_disc.luma(), inner_disc.luma() + 40) << "the inner disc is missing";
  EXPECT_GT(bright_in_logo, 10) << "the logo is missing";
}

TEST_F(BackendTest, RepliesReachThePageAndTheOriginIsTheCommittedAddress) {
  const std::string first = "data:text/html,first";
  const std::string second = "data:text/html,second";
  std::vector<std::pair<std::string, std::string>> seen;  // command, page address
  fw::Json answered;
  fw::WindowId window = 0;
  // The expected order: the first page's painted call is answered "pong", and its replied call
  // then triggers the navigation. The second page's painted call ends the run.
  host_.on_message = [&](const PageMessage& m) {
    seen.emplace_back(m.body["cmd"], m.page_url);
    EXPECT_EQ(m.body["key"], kKey);
    // seen.size() tells the first page's painted call apart from the second page's, which has the
    // same command.
    if (m.body["cmd"] == "painted" && seen.size() == 1) {
      reply(m, "pong");
    } else if (m.body["cmd"] == "replied" && seen.size() == 2) {
      answered = m.body["payload"];
      // The navigation is requested while the first page is still showing, so the third message
      // must report the second address as its origin.
      EXPECT_TRUE(backend_->navigate(window, fw::Url::parse(second).value()).ok());
    } else if (m.body["cmd"] == "painted") {
      backend_->quit();
    }
  };
  run([&] { window = create("main", "SelVaRin", first, true); });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(answered, (fw::Json{{"value", "pong"}}));
  // page_url is the committed address of the page that sent the call, and it changes with the
  // navigation.
  EXPECT_EQ(seen[0].second, first);
  EXPECT_EQ(seen[1].second, first);
  EXPECT_EQ(seen[2].second, second);
}

// Call ids start over in each page: a call the old page left waiting must not take the reply meant
// for the new page's call with the same id.
TEST_F(BackendTest, ACallLeftWaitingByTheOldPageDoesNotTakeTheNewPagesReply) {
  const std::string page = "data:text/html,page";
  int painted = 0;
  fw::Json answered;
  host_.on_message = [&](const PageMessage& m) {
    // The first page's painted call is not answered. Its reply stays in host_.replies, so the call
    // remains pending while the page is replaced.
    if (m.body["cmd"] == "painted" && ++painted == 1) {
      EXPECT_TRUE(backend_->navigate(m.window, fw::Url::parse(page).value()).ok());  // left unanswered
    } else if (m.body["cmd"] == "painted") {
      // This reply carries the id of the new page's call. The test passes only if the new page,
      // and not the old page's waiting call, receives "fresh".
      reply(m, "fresh");
    } else if (m.body["cmd"] == "replied") {
      answered = m.body["payload"];
      backend_->quit();
    }
  };
  run([&] { create("main", "SelVaRin", page, true); });
  EXPECT_EQ(painted, 2);
  EXPECT_EQ(answered, (fw::Json{{"value", "fresh"}}));
}

TEST_F(BackendTest, FocusNeverShowsAndDestroyIsNoCloseRequest) {
  fw::WindowId hidden = 0;
  run([&] {
    hidden = create("main", "SelVaRin", "about:blank", false);
    // Focusing a hidden window must leave it hidden; only show makes it visible.
    EXPECT_TRUE(backend_->set_focus(hidden).ok());
    EXPECT_EQ(backend_->is_visible(hidden).value(), false);
    EXPECT_TRUE(backend_->show(hidden).ok());
    EXPECT_EQ(backend_->is_visible(hidden).value(), true);
    EXPECT_TRUE(backend_->hide(hidden).ok());
    EXPECT_EQ(backend_->is_visible(hidden).value(), false);
    // After destroy_window the id is gone, so visibility queries and show fail.
    backend_->destroy_window(hidden);
    EXPECT_FALSE(backend_->is_visible(hidden).ok());
    EXPECT_FALSE(backend_->show(hidden).ok());
    backend_->quit();
  });
  // Destroying the window reports it as destroyed once, but never as a close request.
  EXPECT_TRUE(host_.close_requests.empty());
  EXPECT_EQ(host_.destroyed, std::vector<fw::WindowId>{hidden});
}

// Every frame of the page reports what it can see of the message channel; only the bridge's own
// script world holds it.
TEST_F(BackendTest, TheMessageChannelIsOutOfReachOfPageScriptsAndFrames) {
  const std::string probe =
      "var h=window.webkit&&window.webkit.messageHandlers;"
      "parent.postMessage({frame:FRAME,channel:typeof window.selvarinPost+'/'+typeof(h&&h.selvarin),"
      "api:typeof window.__selvarin_ipc},'*');";
  // Puts the probe in an iframe's srcdoc with FRAME replaced by the quoted name. The sandbox with
  // only allow-scripts gives that frame an opaque origin, while an empty string adds no sandbox
  // attribute at all.
  auto frame = [&](const std::string& name, const std::string& sandbox) {
    std::string script = probe;
    script.replace(script.find("FRAME"), 5, "'" + name + "'");
    return "<iframe " + sandbox + " srcdoc=\"<script>" + script + "</script>\"></iframe>";
  };
  const std::string html = frame("sandboxed", "sandbox='allow-scripts'") + frame("same-origin", "");
  std::string main_probe = probe;
  main_probe.replace(main_probe.find("FRAME"), 5, "'main'");
  // The page collects the reports of all three frames, its own included, keyed by frame name, and
  // sends them in one call.
  const std::string script =
      "var seen={};addEventListener('message',function(e){seen[e.data.frame]=e.data;"
      "if(Object.keys(seen).length===3)window.selvarin.invoke('seen',seen);});" + main_probe;
  fw::Json seen;
  host_.on_message = [&](const PageMessage& m) {
    if (m.body["cmd"] != "seen") return;
    seen = m.body["payload"];
    backend_->quit();
  };
  run([&] { create_page(html, script); });
  // The raw channel is hidden everywhere, even in the main page. Only the bridge's api object is
  // visible there, and the sandboxed frame gets neither.
  EXPECT_EQ(seen["main"]["channel"], "undefined/undefined");
  EXPECT_EQ(seen["main"]["api"], "object");
  EXPECT_EQ(seen["sandboxed"]["channel"], "undefined/undefined");
  EXPECT_EQ(seen["same-origin"]["channel"], "undefined/undefined");
  EXPECT_EQ(seen["sandboxed"]["api"], "undefined");
}

// An event comes to the page as one message; the page script calls the listeners of its name, in the
// order they were added and each once. One that throws is reported and the others still run; one
// removed, before the event or by a listener before it, is not called.
TEST_F(BackendTest, APageScriptCallsEachListenerOfAnEventOnceInOrder) {
  // The expected result, traced: on tick 1, a notes "a1" and removes g, b throws and the error
  // listener notes "reported", c notes "c1", and e notes "e1" and is then removed. d listens to
  // another event, and f was removed before any event. Tick 2 gives "a2", "reported" and "c2", and
  // "done" then sends what was heard.
  const std::string script = R"(
    var api = window.selvarin, heard = [], stopLast = null;
    addEventListener("error", function () { heard.push("reported"); });
    function note(tag) { return function (e) { heard.push(tag + e.payload.n + (e.event === "tick" ? "" : e.event)); }; }
    Promise.all([
      api.listen("tick", function (e) { note("a")(e); if (stopLast) { stopLast(); stopLast = null; } }),
      api.listen("tick", function () { throw new Error("b failed"); }),
      api.listen("tick", note("c")),
      api.listen("other", note("d")),
      api.once("tick", note("e")),
      api.listen("tick", note("f")).then(function (stop) { return stop(); }),
      api.listen("tick", note("g")).then(function (stop) { stopLast = stop; }),
      api.listen("done", function () { api.invoke("heard", heard); })
    ]).then(function () { api.invoke("listening", {}); });
  )";
  auto event = [](std::string text) { return std::make_shared<const std::string>(std::move(text)); };
  fw::Json heard;
  host_.on_message = [&](const PageMessage& m) {
    const std::string command = m.body["cmd"];
    // Each listen call is answered with the handler value from its own payload; every other call
    // except heard is answered with null.
    if (command == "plugin:event|listen") return reply(m, m.body["payload"]["handler"]);
    if (command == "heard") {
      heard = m.body["payload"];
      return backend_->quit();
    }
    reply(m, nullptr);
    // Events go out only once all listeners are registered, which the page signals with
    // "listening": two ticks, then done.
    if (command != "listening") return;
    for (int n : {1, 2})
      backend_->send_event(m.window, event(R"({"kind":"event","event":"tick","payload":{"n":)" + std::to_string(n) + "}}"));
    backend_->send_event(m.window, event(R"({"kind":"event","event":"done","payload":null})"));
  };
  run([&] { create_page("<p>listeners</p>", script); });
  EXPECT_EQ(heard, fw::Json({"a1", "reported", "c1", "e1", "a2", "reported", "c2"}));
}

// What the bridge could not carry is refused by the page script with a reason, and never sent.
TEST_F(BackendTest, CallsThatCannotBeSentAreRefusedByThePageScript) {
  // Only the surrogate pair and the escaped text (a backslash and letters, not a surrogate) can be
  // sent. The rest must be refused in the page, so the host never sees them.
  const std::string script = R"(
    var cyclic = {}; cyclic.self = cyclic;
    var cases = [
      ["lone high surrogate", {name: "a\ud800b"}],
      ["lone low surrogate", {name: "\udc00"}],
      ["surrogate pair", {name: "\ud83d\ude00"}],
      ["escaped text", {name: "\\ud800"}],
      ["16 MiB", {name: "x".repeat(16 * 1024 * 1024)}],
      ["9 M two-byte characters", {name: "\u00e9".repeat(9000000)}],
      ["cyclic", cyclic],
      ["big integer", {n: BigInt(1)}]
    ];
    var outcomes = {};
    Promise.all(cases.map(function (c) {
      return window.selvarin.invoke(c[0], c[1]).then(function (v) { outcomes[c[0]] = "sent"; },
        function (e) { outcomes[c[0]] = e.message; });
    })).then(function () { window.selvarin.invoke("outcomes", outcomes); });
  )";
  std::vector<std::string> received;
  fw::Json outcomes;
  host_.on_message = [&](const PageMessage& m) {
    received.push_back(m.body["cmd"]);
    if (m.body["cmd"] == "outcomes") {
      outcomes = m.body["payload"];
      backend_->quit();
    } else {
      // Each call that does arrive is answered, so its outcome becomes "sent".
      reply(m, nullptr);
    }
  };
  run([&] { create_page("<p>calls</p>", script); });
  EXPECT_EQ(received, (std::vector<std::string>{"surrogate pair", "escaped text", "outcomes"}));
  const std::string lone = "the call holds a lone surrogate, which is not text";
  // The count is in bytes, not characters. 16 MiB of "x" is 16777216 bytes, 48 over the limit.
  // 9000000 "é" are fewer characters than the limit but take two bytes each.
  const std::string too_big = "the call exceeds 16777168 bytes";
  EXPECT_EQ(outcomes["lone high surrogate"], lone);
  EXPECT_EQ(outcomes["lone low surrogate"], lone);
  EXPECT_EQ(outcomes["surrogate pair"], "sent");
  EXPECT_EQ(outcomes["escaped text"], "sent");
  EXPECT_EQ(outcomes["16 MiB"], too_big);
  EXPECT_EQ(outcomes["9 M two-byte characters"], too_big);
  // Cyclic objects and BigInt values have no JSON form; the message gives the reason after a fixed
  // prefix.
  EXPECT_TRUE(outcomes["cyclic"].get<std::string>().starts_with("the arguments cannot be sent: ")) << outcomes;
  EXPECT_TRUE(outcomes["big integer"].get<std::string>().starts_with("the arguments cannot be sent: ")) << outcomes;
}

// Raw bytes go out as base64 text of exactly the bytes the page gave: a buffer whole, or the part of
// it that a view shows, across more than one of the runs the page script converts at a time.
TEST_F(BackendTest, RawBytesReachTheProgramAsTheirBase64Text) {
  // The view starts at byte 3 and covers 16390 bytes, so it lines up with neither end of the
  // buffer; the empty buffer must give empty text.
  const std::string script = R"(
    var bytes = new Uint8Array(20001);
    for (var i = 0; i < bytes.length; i += 1) bytes[i] = (i * 7 + (i >> 8)) & 255;
    Promise.all([
      window.selvarin.invoke("buffer", bytes.buffer),
      window.selvarin.invoke("view", new DataView(bytes.buffer, 3, 16390)),
      window.selvarin.invoke("empty", new ArrayBuffer(0))
    ]).then(function () { window.selvarin.invoke("done", {}); });
  )";
  std::map<std::string, fw::Json> sent;
  host_.on_message = [&](const PageMessage& m) {
    if (m.body["cmd"] == "done") return backend_->quit();
    // A call without a bytes field is recorded as null.
    sent[m.body["cmd"]] = m.body.value("bytes", fw::Json());
    reply(m, nullptr);
  };
  run([&] { create_page("<p>bytes</p>", script); });
  std::string bytes(20001, '\0');
  // The same formula as the page script, so the expected bytes match what the page sent.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + (i >> 8)) & 255);
  EXPECT_EQ(sent["buffer"], fw::base64_encode(bytes));
  EXPECT_EQ(sent["view"], fw::base64_encode(std::string_view(bytes).substr(3, 16390)));
  EXPECT_EQ(sent["empty"], "");
}

// A sandboxed frame posts 16 MiB messages by every road it has to the bridge, without pause, while
// the page times its own calls.
TEST_F(BackendTest, TheApplicationPageIsAnsweredWhileAFrameFloods) {
  // Each pass makes four attempts, each on every road into the bridge: the WebKit message handler,
  // the page-post function and the call event. The event's detail is written with &quot; because
  // the script sits inside a double-quoted srcdoc attribute. The count of attempts goes to the
  // parent, and the next pass is scheduled at once.
  const std::string flood =
      "var big='x'.repeat(16777216),sent=0;function flood(){var h=window.webkit&&window.webkit.messageHandlers;"
      "for(var i=0;i<4;i+=1){if(h&&h.selvarin)h.selvarin.postMessage(big);"
      "if(window.selvarinPost)window.selvarinPost('1',big);"
      "document.dispatchEvent(new CustomEvent('selvarin-ipc-call',{detail:'{&quot;id&quot;:1,&quot;cmd&quot;:&quot;x&quot;,'+big}));"
      "sent+=1;}parent.postMessage(sent,'*');setTimeout(flood,0);}flood();";
  const std::string html = "<iframe sandbox='allow-scripts' srcdoc=\"<script>" + flood + "</script>\"></iframe>";
  // The page starts its calls once the frame has reported 20 attempts. It then makes 20 greet
  // calls 20 ms apart and sends their round-trip times.
  const std::string script = R"(
    var times = [], flooded = 0, started = false;
    function greet() {
      var began = performance.now();
      window.selvarin.invoke("greet", {name: "x"}).then(function () {
        times.push(performance.now() - began);
        if (times.length < 20) { setTimeout(greet, 20); return; }
        window.selvarin.invoke("times", {times: times, flooded: flooded});
      });
    }
    addEventListener("message", function (e) {
      flooded = e.data;
      if (!started && flooded >= 20) { started = true; greet(); }
    });
  )";
  std::vector<std::string> received;
  fw::Json result;
  host_.on_message = [&](const PageMessage& m) {
    received.push_back(m.body["cmd"]);
    if (m.body["cmd"] == "times") {
      result = m.body["payload"];
      backend_->quit();
    } else {
      reply(m, "hi");
    }
  };
  run([&] { create_page(html, script); });
  ASSERT_TRUE(result.contains("times")) << "the page's calls were not answered during the flood";
  // The host should see 20 greet calls and the final times call; any extra message means one of
  // the frame's messages reached the host.
  EXPECT_EQ(received.size(), 21u) << "a message of the frame reached the program";
  std::vector<double> times = result["times"].get<std::vector<double>>();
  std::sort(times.begin(), times.end());
  // With 20 sorted times, times[10] is the upper of the two middle values.
  std::cout << "greet during a flood of " << result["flooded"] << "+ messages of 16 MiB: median " << times[10]
            << " ms, slowest " << times.back() << " ms\n";
  EXPECT_LT(times.back(), 5000.0);  // generous: the goal is well under a second
}

// Reads the whole file as bytes.
std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The module folder is private and named by the content; a module that differs (a write cut short)
// is written over, and an earlier build's folder goes.
TEST(PageBridgeModule, IsWrittenToAPrivateFolderAndAnotherModuleIsReplaced) {
  namespace fs = std::filesystem;
  // Each process gets its own folder under the test temporary directory, emptied first so an
  // earlier run cannot leave a module behind.
  const fs::path data = fs::path(::testing::TempDir()) / ("module-" + std::to_string(::getpid()));
  fs::remove_all(data);
  const std::string folder = fw::expect_ok(fw::gtk::page_bridge_module_folder(data.string(), ""));
  const fs::path module = fs::path(folder) / "libselvarin-page-bridge.so";
  const std::string written = file_text(module);
  ASSERT_GT(written.size(), 1000u);
  // The folder is owner-only (read, write and search), and the module is readable and writable by
  // its owner only.
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(module).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // A sibling folder with another name stands for an earlier build's module folder, and the module
  // itself is then cut to a few bytes.
  const fs::path earlier = fs::path(folder).parent_path() / "0123456789abcdef";
  fs::create_directory(earlier);
  std::ofstream(earlier / module.filename(), std::ios::binary) << "an earlier build";
  std::ofstream(module, std::ios::binary | std::ios::trunc) << "cut short";
  // The second call must return the same folder, write the full module back over the damaged copy
  // and remove the earlier folder.
  EXPECT_EQ(fw::expect_ok(fw::gtk::page_bridge_module_folder(data.string(), "")), folder);
  EXPECT_EQ(file_text(module), written);
  EXPECT_FALSE(fs::exists(earlier));
  fs::remove_all(data);
}

}  // namespace
}  // namespace e2e
