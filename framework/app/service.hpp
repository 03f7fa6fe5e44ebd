#pragma once
// A service of the framework: a plugin name, a settings reader, a command table, a page init script,
// and hooks for start-up, second-instance arguments and shutdown.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/base/json.hpp"
#include "framework/base/result.hpp"

namespace fw {

class Service {
 public:
  // Most commands answer with what their handler returns: a value, or an error whose text the page
  // receives. A deferred command's handler answers through the invocation's resolver itself, now or
  // once the work it started is done.
  using Handler = std::function<Result<Json>(const Invocation&)>;
  using DeferredHandler = std::function<void(Invocation)>;

  virtual ~Service() = default;
  virtual std::string_view name() const = 0;

  // Reads the service's settings entry (JSON null when the configuration has none) while the
  // application is built. A failure stops the build.
  virtual Status initialize(App& app, const Json& settings);
  // Script added to every webview, after the framework's own bridge script.
  virtual std::string init_script() const { return {}; }
  // A second instance's command line, delivered on the loop thread before the application's own
  // callback.
  virtual void on_new_args(App& /*app*/, const std::vector<std::string>& /*args*/, const std::string& /*cwd*/) {}
  // On the loop thread once the configured windows exist and the setup hook has run.
  virtual void on_ready(App& /*app*/) {}
  // On the loop thread when the page of the window with this label has gone: a new load has
  // committed there, or the window is being destroyed. What the page held ends with it.
  virtual void on_page_ended(App& /*app*/, const std::string& /*window_label*/) {}
  virtual void shutdown() {}

  // Runs the command; false when this service has no command of that name.
  bool handle(std::string_view command, Invocation& invocation) const;
  // The names of the commands this service answers, in byte order.
  std::vector<std::string_view> command_names() const;

 protected:
  void command(std::string name, Handler handler) { commands_.emplace(std::move(name), std::move(handler)); }
  void deferred_command(std::string name, DeferredHandler handler) {
    commands_.emplace(std::move(name), std::move(handler));
  }

 private:
  std::map<std::string, std::variant<Handler, DeferredHandler>, std::less<>> commands_;
};

// A service known by its plugin name that offers no command yet: its calls pass the access check and
// are answered "Command … not found", unlike calls of a service that does not exist.
class NamedService : public Service {
 public:
  explicit NamedService(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }

 private:
  std::string_view name_;
};

}  // namespace fw
