// "updater": finds a newer release in the release manifest of the configured endpoints, downloads
// its package for this platform to a private file, verifies it against the configured key, and
// puts the verified program file in place of the running one.
#include "framework/services/updater/updater_service.hpp"

#include <atomic>
#include <mutex>

#include "framework/app/invoke.hpp"
#include "framework/base/executable.hpp"
#include "framework/base/stdio.hpp"
#include "framework/services/services.hpp"
#include "framework/services/updater/https_fetch.hpp"
#include "framework/services/updater/package_file.hpp"
#include "framework/services/updater/public_key.hpp"
#include "framework/services/updater/release_manifest.hpp"
#include "framework/services/updater/signature_file.hpp"
#include "framework/services/updater/updater_settings.hpp"

namespace fw::updater {
namespace {

// The same event name is used to register the page's handler and to emit each message, so
// listening and sending stay matched.
constexpr std::string_view kProgressEvent = "updater://download-progress";

// An update that a check found, and once downloaded, its verified package.
struct Update {
  // This id is given by check from next_id_; a page must name it to download or install this
  // update.
  uint64_t id = 0;
  ReleasePackage package;
  // busy is set by claim and cleared by release, both under mutex_, so one command at a time works
  // on an update.
  bool busy = false;  // a download or installation holds it
  // file is set only after a download passes verification. install moves it out, so a second
  // install needs another download.
  std::unique_ptr<PackageFile> file;
  Digest digest{};
};

// A negative, fractional or non-number value is refused with a message that names the argument.
Result<uint64_t> unsigned_value(const Invocation& inv, std::string_view key, const Json& v) {
  if (!v.is_number_unsigned()) return arg_refused(inv, key, "expected an unsigned integer");
  return v.get<uint64_t>();
}

Result<uint64_t> arg_unsigned(const Invocation& inv, std::string_view key) {
  FW_TRY(const Json& v, arg_value(inv, key));
  return unsigned_value(inv, key, v);
}

// The page's progress handler; 0 when the call names none, or has no arguments to name it in.
Result<uint64_t> arg_handler(const Invocation& inv, std::string_view key) {
  auto v = arg_value(inv, key);
  // A missing argument, or an explicit null, means there is no progress handler rather than an
  // error.
  if (!v || v->is_null()) return uint64_t{0};
  return unsigned_value(inv, key, *v);
}

// The cause's text after `what`, keeping its kind.
Error because(std::string_view what, Error cause) {
  // The prefix goes in front of the existing message, and the error kind is left unchanged.
  cause.message.insert(0, what);
  return cause;
}

// Progress of one download, to the handler the calling page named (none when it named none).
class Progress {
 public:
  // The registration lasts as long as this object, and the destructor removes it, so a handler
  // stops listening when its download block ends.
  Progress(const Invocation& inv, uint64_t handler) : app_(inv.app()), window_(inv.message.webview), handler_(handler) {
    if (handler_ != 0) app_.listen_page(window_.id(), std::string(kProgressEvent), handler_);
  }
  ~Progress() {
    if (handler_ != 0) app_.unlisten_page(window_.id(), kProgressEvent, handler_);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void send(Json payload) const {
    if (handler_ == 0) return;
    // A failed emit is only logged, and the download carries on.
    if (auto s = app_.emit_to(window_.label(), kProgressEvent, payload); !s)
      err_line("failed to report download progress: " + s.error().message);
  }

 private:
  App app_;
  WebviewWindow window_;
  uint64_t handler_;
};

class UpdaterService : public Service {
 public:
  explicit UpdaterService(ServiceOptions options) : options_(std::move(options)) {
    // Each command body runs on a spawned task through run, and the page's call is settled from
    // the body's result.
    deferred_command("check", [this](Invocation inv) { run(std::move(inv), &UpdaterService::check); });
    deferred_command("download", [this](Invocation inv) { run(std::move(inv), &UpdaterService::download_command); });
    deferred_command("install", [this](Invocation inv) { run(std::move(inv), &UpdaterService::install_command); });
    deferred_command("download_and_install",
            [this](Invocation inv) { run(std::move(inv), &UpdaterService::download_and_install_command); });
  }
  std::string_view name() const override { return "updater"; }

  Status initialize(App&, const Json& entry) override {
    // Settings that fail to read fail initialization, and the key is read only after the settings
    // succeed.
    FW_TRY(settings_, read_updater_settings(entry));
    // A key that does not read refuses every download, with its reason; the program still starts.
    key_ = read_public_key(settings_.pubkey);
    return {};
  }

  void shutdown() override {
    // The flag is set before the lock is taken. Each fetch receives a pointer to it through
    // fetch_options.
    cancelled_ = true;
    std::lock_guard g(mutex_);
    current_.reset();
  }

 private:
  using Body = Result<Json> (UpdaterService::*)(const Invocation&);

  // Network and file work stays off the event loop.
  void run(Invocation inv, Body body) {
    App app = inv.app();
    // The invocation is moved into the task, and the body's Result, value or error, settles the
    // page's call. The task captures this, so the service must outlive it.
    app.spawn([this, body, inv = std::move(inv)]() mutable { inv.resolver.settle((this->*body)(inv)); });
  }

  FetchOptions fetch_options(std::size_t max_bytes, std::chrono::milliseconds timeout) const {
    // The insecure flag and cancellation flag apply to every fetch; only the size cap and timeout
    // differ between manifest and package.
    return FetchOptions{settings_.dangerous_insecure_transport_protocol, max_bytes, timeout, options_.trusted_ca_file,
                        &cancelled_};
  }

  Result<ReleaseManifest> fetch_manifest(const Url& endpoint) const {
    std::string body;
    // No length callback is needed here. Each chunk is appended to body, whose total the fetch
    // caps at kMaxManifestSize.
    FetchSink sink{[](std::optional<uint64_t>) {}, [&](std::string_view chunk) {
                     body.append(chunk);
                     return Status{};
                   }};
    FW_CHECK(fetch(endpoint.str(), fetch_options(kMaxManifestSize, options_.manifest_timeout), sink));
    return read_release_manifest(body);
  }

  Result<Json> check(const Invocation& inv) {
    const PackageDetails& package = inv.app().package_info();
    FW_TRY(auto endpoints, check_endpoints(settings_, {package.package_version.str(), std::string(program_target),
                                                       std::string(program_arch)}));
    std::optional<ReleaseManifest> manifest;
    Error last{};
    // Endpoints are tried in order, and the first that yields a readable manifest wins. When all
    // of them fail, the last one's error is reported.
    for (const Url& endpoint : endpoints) {
      auto read = fetch_manifest(endpoint);
      if (read) {
        manifest = std::move(*read);
        break;
      }
      last = read.error();
    }
    if (!manifest) return because("Could not fetch a valid release manifest: ", std::move(last));
    // Only a strictly greater version counts. A manifest at 1.2.0 while 1.2.0 runs returns null
    // and drops any update found earlier.
    if (!(manifest->version > package.package_version)) {
      std::lock_guard g(mutex_);
      current_.reset();
      return Json(nullptr);
    }
    const std::string platform = program_platform();
    auto entry = manifest->platforms.find(platform);
    if (entry == manifest->platforms.end())
      return error(ErrorKind::NotFound, "the release manifest has no package for " + platform);
    auto url = Url::parse(entry->second.url);
    if (!url) return error("the release manifest's package address is not a URL");
    // The package address follows the endpoint rule: https, or http only when the insecure flag is
    // set.
    if (url->scheme() != "https" && !(settings_.dangerous_insecure_transport_protocol && url->scheme() == "http"))
      return error(ErrorKind::NotAllowed,
                   "the release manifest's package address must use a secure protocol like `https`");

    // A new Update with a fresh id replaces current_, so claim refuses ids from earlier checks. A
    // command already holding the old update keeps its own shared_ptr.
    auto update = std::make_shared<Update>();
    update->package = entry->second;
    {
      std::lock_guard g(mutex_);
      update->id = next_id_++;
      current_ = update;
    }
    return Json{{"id", update->id},
                {"version", manifest->version.str()},
                {"currentVersion", package.package_version.str()},
                {"notes", manifest->notes ? Json(*manifest->notes) : Json(nullptr)},
                {"date", manifest->pub_date ? Json(*manifest->pub_date) : Json(nullptr)}};
  }

  // The update the page names, marked busy; refused when it is gone or already being worked on.
  Result<std::shared_ptr<Update>> claim(const Invocation& inv) {
    FW_TRY(uint64_t id, arg_unsigned(inv, "id"));
    std::lock_guard g(mutex_);
    if (!current_ || current_->id != id)
      return error(ErrorKind::NotFound,
                   "there is no update with id " + std::to_string(id) + ": check for updates first");
    if (current_->busy) return error(ErrorKind::NotAllowed, "the update is already being downloaded or installed");
    // The update is marked busy under the lock before returning, so two concurrent calls for one
    // id cannot both get it.
    current_->busy = true;
    return current_;
  }

  void release(const std::shared_ptr<Update>& update) {
    std::lock_guard g(mutex_);
    update->busy = false;
  }

  Status download(const Invocation& inv, Update& update) {
    FW_TRY(uint64_t handler, arg_handler(inv, "onEvent"));
    // A key that failed to read refuses the download before any network use.
    if (!key_) return key_.error();
    // The manifest's signature text is parsed before downloading, so an unusable signature costs
    // no transfer.
    FW_TRY(SignatureFile signature, read_signature(update.package.signature));
    update.file.reset();  // a second download starts afresh

    FW_TRY(std::unique_ptr<PackageFile> file,
           PackageFile::create(options_.download_folder.value_or(std::filesystem::temp_directory_path())));
    {
      // The handler is registered only inside this block; leaving it unregisters the page before
      // verification starts.
      Progress progress(inv, handler);
      FetchSink sink{[&](std::optional<uint64_t> length) {
                       progress.send({{"event", "started"}, {"contentLength", length ? Json(*length) : Json(nullptr)}});
                     },
                     [&](std::string_view chunk) {
                       // A failed append ends the fetch with its status, and progress is reported
                       // only for chunks that were written.
                       Status s = file->append(chunk);
                       if (s) progress.send({{"event", "progress"}, {"chunkLength", chunk.size()}});
                       return s;
                     }};
      Status fetched =
          fetch(update.package.url, fetch_options(options_.max_package_size, options_.package_timeout), sink);
      // A failed fetch leaves update.file empty, since it was reset above, so install refuses
      // until a download succeeds.
      if (!fetched) return because("failed to download the update: ", std::move(fetched).error());
      progress.send({{"event", "finished"}});
    }
    // Only a package that passes verification is kept on the update, together with its digest.
    auto digest = verify_package(file->fd(), signature, *key_);
    if (!digest) return because("the update package was refused: ", std::move(digest).error());
    update.file = std::move(file);
    update.digest = *digest;
    return {};
  }

  Status install(Update& update) {
    // Install needs a verified download on this same update. The file is moved out below, so it is
    // used at most once.
    if (!update.file) return error(ErrorKind::Unavailable, "the update has not been downloaded and verified yet");
    FW_TRY(std::filesystem::path target, install_target());
    std::unique_ptr<PackageFile> file = std::move(update.file);
    if (Status s = install_package(*file, update.digest, target); !s)
      return because("failed to install the update: ", std::move(s).error());
    std::lock_guard g(mutex_);
    // current_ is cleared only if it is still this update, because a later check may have replaced
    // it.
    if (current_.get() == &update) current_.reset();
    return {};
  }

  // The program file that an installation replaces.
  Result<std::filesystem::path> install_target() const {
    // A configured program_file wins; otherwise the running program's own path is the target.
    if (options_.program_file) return *options_.program_file;
    FW_TRY(std::string running, executable_path());
    return std::filesystem::path(running);
  }

  // Runs steps on the claimed update, then lets go of it.
  template <class Steps>
  Result<Json> with_update(const Invocation& inv, Steps steps) {
    FW_TRY(std::shared_ptr<Update> update, claim(inv));
    Status s = steps(*update);
    // busy is cleared before a failing status is returned, so the page can retry with the same id.
    release(update);
    FW_CHECK(s);
    return nullptr;
  }

  Result<Json> download_command(const Invocation& inv) {
    return with_update(inv, [&](Update& u) { return download(inv, u); });
  }
  Result<Json> install_command(const Invocation& inv) {
    return with_update(inv, [&](Update& u) { return install(u); });
  }
  Result<Json> download_and_install_command(const Invocation& inv) {
    return with_update(inv, [&](Update& u) {
      Status s = download(inv, u);
      // The install runs only when the download succeeded; otherwise the download's error is
      // returned.
      return s ? install(u) : s;
    });
  }

  ServiceOptions options_;
  UpdaterSettings settings_;
  // key_ starts as an error, so a download before initialize is refused.
  Result<PublicKey> key_ = error(ErrorKind::Unavailable, "the updater has not read its settings");
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  // current_ holds the update from the latest newer-release check, or null when none is pending.
  // It is guarded by mutex_, together with next_id_.
  std::shared_ptr<Update> current_;
  uint64_t next_id_ = 1;
};

}  // namespace

std::unique_ptr<Service> make_service(ServiceOptions options) {
  return std::make_unique<UpdaterService>(std::move(options));
}

}  // namespace fw::updater

namespace fw {
// The default ServiceOptions give a 512 MiB package cap, a 30 s manifest timeout, a 30 min package
// timeout, the system temporary folder and the running program's file.
std::unique_ptr<Service> make_updater_service() { return updater::make_service({}); }
}  // namespace fw
