// The updater as a page drives it: a release manifest and minisign-signed packages served by a
// loopback HTTPS server, the program file replaced only by a package that verifies.
#include "framework/services/updater/updater_service.hpp"

#include <sys/stat.h>

#include <random>

#include "framework/base/base64.hpp"
#include "framework/services/builder.hpp"
#include "tests/crash/https_server.hpp"
#include "tests/services/minisign_tool.hpp"
#include "tests/support/app_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using updater_test::Minisign;
using updater_test::read_file;
using updater_test::write_file;

// Both paths are routes on the loopback server, and base() turns them into full HTTPS addresses.
constexpr const char* kManifestPath = "/desktop/latest/selvarin.json";
constexpr const char* kPackagePath = "/packages/selvarin-0.4.0";
// Handler id passed as onEvent. Progress events sent to the page carry no trace of it that these
// tests inspect.
constexpr uint64_t kHandler = 7;

// A 300000-byte package: a shell header followed by bytes from an mt19937 seeded with 42, so every
// run serves identical content. That is large enough to produce at least one progress chunk
// between "started" and "finished".
std::string package_bytes() {
  std::string bytes = "#!/bin/sh\necho 'selvarin 0.4.0'\n";
  std::mt19937 random(42);
  while (bytes.size() < 300'000) bytes.push_back(static_cast<char>(random()));
  return bytes;
}

class UpdaterServiceTest : public testing_support::AppFixture {
 protected:
  // The package file is written before any signature() call, because signing reads it. The program
  // gets mode 0750 so the install test can check that the mode survives replacement.
  void SetUp() override {
    AppFixture::SetUp();
    for (const char* sub : {"keys", "downloads", "bin", "pkg"}) fs::create_directories(root() / sub);
    // key_ is an optional because the Minisign key can only be made once the keys folder exists.
    key_.emplace(root() / "keys", "release");
    write_file(package_file(), package_);
    write_file(program_file(), "the running program\n");
    fs::permissions(program_file(), fs::perms(0750));
  }

  fs::path root() const { return dir_; }
  fs::path program_file() const { return root() / "bin" / "selvarin"; }
  fs::path package_file() const { return root() / "pkg" / "selvarin"; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }

  // Serves a manifest of `version` whose package for this platform is `package_path` with `signature`.
  void publish(const std::string& version, const std::string& signature, const std::string& package_url = "") {
    // Only the linux-x86_64 entry should be used. The aarch64 entry points at an unserved path
    // with an unusable signature, so picking it would fail.
    fw::Json manifest = {
        {"version", version},
        {"notes", "Faster start"},
        {"pubDate", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", package_url.empty() ? base() + kPackagePath : package_url}, {"signature", signature}}},
          {"linux-aarch64", {{"url", base() + "/elsewhere"}, {"signature", "none"}}}}}};
    // Routing a path again replaces its earlier answer, which is how later tests swap in other
    // manifests and packages.
    server_.route(kManifestPath, {200, manifest.dump(), {{"Content-Type", "application/json"}}});
    server_.route(kPackagePath, {200, package_, {}});
  }
  // legacy selects the legacy signature form instead of the prehashed one. The comment becomes the
  // signature's trusted comment.
  std::string signature(const std::string& comment = "timestamp:1765000000\tfile:selvarin", bool legacy = false) {
    return key_->sign(package_file(), comment, legacy);
  }

  // settings are merged over the defaults with update, so a test can replace just the endpoints or
  // the pubkey. The test CA lets the loopback HTTPS server verify, and both folders are kept under
  // root() so the tests can inspect them.
  void start_updater(fw::Json settings = fw::Json::object(), fw::updater::ServiceOptions options = {}) {
    fw::AppContext ctx = config::build_context();
    fw::Json entry = {{"endpoints", {base() + kManifestPath}}, {"pubkey", key_->key_text()}};
    entry.update(settings);
    ctx.settings.plugins["updater"] = entry;
    options.trusted_ca_file = crash_test::certificate().cert_file;
    options.download_folder = root() / "downloads";
    options.program_file = program_file();
    builder_.add_service(fw::updater::make_service(std::move(options)));
    start(builder_, std::move(ctx));
  }

  // A missing reply becomes a string that no expected value matches, so assertions fail with a
  // readable dump instead of crashing.
  fw::Json updater(const std::string& command, fw::Json args = fw::Json::object()) {
    auto r = call("main", "plugin:updater|" + command, std::move(args));
    return r ? *r : fw::Json("<no reply>");
  }
  // The found update's id, after a check that must find one.
  uint64_t check_found() {
    // Returns 0 when the check finds nothing, and the service would treat 0 as an unknown id.
    fw::Json r = updater("check");
    EXPECT_EQ(r["ok"], true) << r.dump();
    return r["value"].is_object() ? r["value"]["id"].get<uint64_t>() : 0;
  }

  // Progress payloads delivered to the page's handler, after the first `from` messages of its inbox.
  std::vector<fw::Json> progress_events(std::size_t from = 0) {
    std::vector<fw::Json> out;
    const auto inbox = backend().window("main")->page_inbox;
    for (std::size_t i = from; i < inbox.size(); ++i)
      if (inbox[i]["kind"] == "event" && inbox[i]["event"] == "updater://download-progress") out.push_back(inbox[i]["payload"]);
    return out;
  }

  // After a refusal: no partial download remains, the program is untouched, and bin holds no
  // temporary or backup file beside it.
  void expect_nothing_left_behind() {
    EXPECT_TRUE(fs::is_empty(root() / "downloads"));
    EXPECT_EQ(read_file(program_file()), "the running program\n");
    for (const auto& e : fs::directory_iterator(root() / "bin")) EXPECT_EQ(e.path(), program_file());
  }

  // Declared before the members that use it, so it is filled before SetUp writes it to disk.
  std::string package_ = package_bytes();
  std::optional<Minisign> key_;
  crash_test::HttpsServer server_;
  fw::Builder builder_ = fw::default_builder();
};

TEST_F(UpdaterServiceTest, FindsDownloadsVerifiesAndInstallsANewerRelease) {
  // Both signature forms run against one application. The program file is reset each round, and
  // the updater starts only in the first round.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    write_file(program_file(), "the running program\n");
    publish("0.4.0", signature("timestamp:1765000000\tfile:selvarin", legacy));
    if (!app_) start_updater();

    fw::Json found = updater("check");
    ASSERT_EQ(found["ok"], true) << found.dump();
    const fw::Json& update = found["value"];
    EXPECT_EQ(update["version"], "0.4.0");
    // 0.3.1 is the application's own version, against which 0.4.0 is newer.
    EXPECT_EQ(update["currentVersion"], "0.3.1");
    EXPECT_EQ(update["notes"], "Faster start");
    EXPECT_EQ(update["date"], "2026-12-01T10:00:00Z");

    // The inbox size before downloading, so only this round's progress events are counted.
    const std::size_t seen = backend().window("main")->page_inbox.size();
    fw::Json downloaded = updater("download", {{"id", update["id"]}, {"onEvent", kHandler}});
    // A successful download replies with a null value, and its id is that of the call just made.
    ASSERT_EQ(downloaded, (fw::Json{{"kind", "reply"}, {"id", next_call_ - 1}, {"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(read_file(program_file()), "the running program\n") << "download alone installs nothing";

    auto events = progress_events(seen);
    // The first event announces the full length and the last is "finished". The chunk lengths
    // between them must add up to exactly 300000.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (fw::Json{{"event", "started"}, {"contentLength", package_.size()}}));
    EXPECT_EQ(events.back(), (fw::Json{{"event", "finished"}}));
    uint64_t total = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "progress");
      total += events[i]["chunkLength"].get<uint64_t>();
    }
    EXPECT_EQ(total, package_.size());

    fw::Json installed = updater("install", {{"id", update["id"]}});
    ASSERT_EQ(installed["ok"], true) << installed.dump();
    EXPECT_EQ(read_file(program_file()), package_);
    EXPECT_EQ(fs::status(program_file()).permissions(), fs::perms(0750));
    EXPECT_TRUE(fs::is_empty(root() / "downloads"));
    // Installing uses the update up, so the same id is unknown afterwards.
    EXPECT_EQ(updater("install", {{"id", update["id"]}})["value"],
              "there is no update with id " + update["id"].dump() + ": check for updates first");
  }
}

TEST_F(UpdaterServiceTest, DownloadAndInstallInOneCall) {
  publish("1.0.0-beta.1", signature());
  start_updater();
  fw::Json r = updater("download_and_install", {{"id", check_found()}});
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(read_file(program_file()), package_);
  // Without onEvent the download still runs but sends no progress events.
  EXPECT_TRUE(progress_events().empty()) << "no handler was named";
}

TEST_F(UpdaterServiceTest, TheSameOrAnOlderVersionIsNoUpdate) {
  start_updater();
  // None of these is newer than 0.3.1: equal; equal apart from build metadata, which semantic
  // versioning ignores in comparisons; older; and a prerelease of the same version, which ranks
  // below it.
  for (const char* version : {"0.3.1", "0.3.1+build.7", "0.3.0", "0.3.1-rc.1"}) {
    publish(version, signature());
    EXPECT_EQ(updater("check")["value"], nullptr) << version;
  }
  // Four requests, one manifest per check, show that no package was fetched.
  EXPECT_EQ(server_.requests().size(), 4u) << "no package was fetched";
}

// A minisign signature has four lines: untrusted comment, signature, trusted comment, global
// signature. The cases alter one line at a time, or cut the text off.
TEST_F(UpdaterServiceTest, RefusedPackagesLeaveNothingBehind) {
  Minisign other(root() / "keys", "other");
  const std::string good = signature();
  auto lines = [&](const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  const auto parts = lines(good);
  ASSERT_EQ(parts.size(), 4u);
  std::string tampered = package_;
  // Flipping one bit in the middle leaves the size unchanged, so only the signature check can
  // catch it.
  tampered[tampered.size() / 2] ^= 0x01;
  std::string bad_base64 = good;
  // Puts a character outside the base64 alphabet ten characters into the second line.
  bad_base64[bad_base64.find('\n') + 10] = '*';

  struct Case {
    const char* name;
    std::string signature;
    std::string served;  // the package bytes the server hands out
    std::string refusal;
  } cases[] = {
      {"tampered package", good, tampered, "the update package was refused: the package does not match its signature"},
      {"signed by another key", other.sign(package_file(), "timestamp:1765000000\tfile:selvarin"), package_,
       "the update package was refused: the package is signed by another key"},
      {"changed trusted comment", parts[0] + "\n" + parts[1] + "\ntrusted comment: timestamp:1765000000\tfile:other\n" + parts[3] + "\n",
       package_, "the update package was refused: the signature's trusted comment does not match its global signature"},
      {"truncated signature", parts[0] + "\n" + parts[1] + "\n" + parts[2] + "\n", package_,
       "the package signature is unusable: it is not the four lines of a minisign signature"},
      {"signature cut inside a line", good.substr(0, good.size() - 20), package_,
       "the package signature is unusable: its global signature line is not valid base64"},
      {"bad base64", bad_base64, package_, "the package signature is unusable: its signature line is not valid base64"},
  };
  start_updater();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.4.0", c.signature);
    // Overrides the package route that publish just set, so the server hands out this case's
    // bytes.
    server_.route(kPackagePath, {200, c.served, {}});
    fw::Json r = updater("download_and_install", {{"id", check_found()}});
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["value"].get<std::string>().substr(0, c.refusal.size()), c.refusal);
    // Every refusal, whether of the signature or of the package, must clean up its download.
    expect_nothing_left_behind();
  }
}

TEST_F(UpdaterServiceTest, TransportRefusals) {
  fw::updater::ServiceOptions small;
  // 100000 is below the 300000-byte package, so the download exceeds the limit.
  small.max_package_size = 100'000;
  publish("0.4.0", signature());
  // Redirects to plain http on the same port. Only the message prefix is checked, since the reason
  // text beyond it is not fixed here.
  server_.route("/moved", {302, "", {{"Location", "http://127.0.0.1:" + std::to_string(server_.port()) + kPackagePath}}});
  start_updater(fw::Json::object(), small);
  struct Case {
    const char* name;
    std::string package_url;
    std::string refusal;
  } cases[] = {
      {"oversized download", base() + kPackagePath, "failed to download the update: the download is larger than 100000 bytes"},
      {"redirect to http", base() + "/moved", "failed to download the update: "},
      {"missing package", base() + "/nothing-here", "failed to download the update: the server answered HTTP 404"},
  };
  server_.route("/nothing-here", {404, "not found", {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.4.0", signature(), c.package_url);
    fw::Json r = updater("download", {{"id", check_found()}, {"onEvent", kHandler}});
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["value"].get<std::string>().substr(0, c.refusal.size()), c.refusal) << r.dump();
    expect_nothing_left_behind();
  }
}

// An http endpoint is refused while the service starts, so the application never comes up.
TEST_F(UpdaterServiceTest, HttpAddressesAreRefused) {
  // An http endpoint stops the start.
  fw::AppContext ctx = config::build_context();
  ctx.settings.plugins["updater"] = {{"endpoints", {"http://127.0.0.1:9/u.json"}}, {"pubkey", key_->key_text()}};
  builder_.add_service(fw::updater::make_service({}));
  auto r = harness().start(builder_, std::move(ctx));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("The configured updater endpoint must use a secure protocol like `https`."),
            std::string::npos);
}

// A plain-http package address is caught at the check, before any download is attempted.
TEST_F(UpdaterServiceTest, AnHttpPackageAddressIsRefusedAtTheCheck) {
  publish("0.4.0", signature(), "http://127.0.0.1:9/selvarin");
  start_updater();
  EXPECT_EQ(updater("check")["value"], "the release manifest's package address must use a secure protocol like `https`");
  expect_nothing_left_behind();
}

// Install before download, an id never issued, a string id, a missing id and a negative handler
// are all refused by message.
TEST_F(UpdaterServiceTest, CallsThatNameNoUsableUpdate) {
  publish("0.4.0", signature());
  start_updater();
  const uint64_t id = check_found();
  struct Case {
    const char* command;
    fw::Json args;
    std::string refusal;
  } cases[] = {
      {"install", {{"id", id}}, "the update has not been downloaded and verified yet"},
      {"download", {{"id", id + 1}}, "there is no update with id " + std::to_string(id + 1) + ": check for updates first"},
      {"download", {{"id", "1"}}, "invalid args `id` for command `plugin:updater|download`: expected an unsigned integer"},
      {"download", fw::Json::object(), "invalid args `id` for command `plugin:updater|download`"},
      {"download", {{"id", id}, {"onEvent", -1}},
       "invalid args `onEvent` for command `plugin:updater|download`: expected an unsigned integer"},
  };
  for (const auto& c : cases) {
    fw::Json r = updater(c.command, c.args);
    EXPECT_EQ(r["ok"], false) << c.args.dump();
    EXPECT_EQ(r["value"].get<std::string>().substr(0, c.refusal.size()), c.refusal);
  }
  // A new check replaces the update an older id named.
  const uint64_t newer = check_found();
  EXPECT_NE(newer, id);
  EXPECT_EQ(updater("download", {{"id", id}})["value"], "there is no update with id " + std::to_string(id) + ": check for updates first");
  expect_nothing_left_behind();
}

TEST_F(UpdaterServiceTest, ManifestFailuresAndEndpointOrder) {
  // Endpoints are tried in order, moving on past unparsable JSON and a 404 until one answers.
  start_updater({{"endpoints", {base() + "/broken.json", base() + "/missing.json", base() + kManifestPath}}});
  server_.route("/broken.json", {200, "{\"version\": 1", {}});
  server_.route("/missing.json", {404, "", {}});
  publish("0.4.0", signature());
  EXPECT_EQ(updater("check")["value"]["version"], "0.4.0") << "the third endpoint answers";

  server_.route(kManifestPath, {200, R"({"version": "0.4.0", "platforms": {"windows-x86_64": {"url": "https://x/", "signature": ""}}})", {}});
  // A manifest that reads but lacks this platform's package fails the check without trying another
  // endpoint.
  EXPECT_EQ(updater("check")["value"], "the release manifest has no package for linux-x86_64");
  server_.route(kManifestPath, {500, "", {}});
  // With every endpoint failing, the message names the failure of the last one tried.
  EXPECT_EQ(updater("check")["value"], "Could not fetch a valid release manifest: the server answered HTTP 500");
}

TEST_F(UpdaterServiceTest, NoEndpoints) {
  start_updater({{"endpoints", fw::Json::array()}});
  EXPECT_EQ(updater("check")["value"], "Updater does not have any endpoints set.");
}

TEST_F(UpdaterServiceTest, AnUnusableKeyRefusesEveryDownload) {
  publish("0.4.0", signature());
  // The key line "RWQ" has 3 characters and is not valid base64. The check still succeeds because
  // it does not need the key.
  start_updater({{"pubkey", fw::base64_encode("untrusted comment: x\nRWQ\n")}});
  fw::Json r = updater("download", {{"id", check_found()}});
  EXPECT_EQ(r["value"], "the update key is unusable: its key line is not valid base64");
  // A single request, the manifest, shows the key is read before the package is fetched.
  EXPECT_TRUE(server_.requests().size() == 1u) << "the package was not fetched";
  expect_nothing_left_behind();
}

// The key's reason is kept, not used up by the first refusal.
TEST_F(UpdaterServiceTest, AnUnusableKeyGivesItsReasonAtEveryTry) {
  publish("0.4.0", signature());
  // The key is read again at each download, so every attempt reports the same reason.
  start_updater({{"pubkey", "not base64"}});
  const uint64_t id = check_found();
  for (int attempt = 0; attempt < 2; ++attempt)
    EXPECT_EQ(updater("download", {{"id", id}})["value"], "the update key is unusable: it is not valid base64") << attempt;
}

}  // namespace
