/*
 * Builds and reports panics: a Panic keeps its message and a "file:line:column" location, and
 * report writes a line to standard error before handing the report to the installed reporter.
 * Thread names are per thread; one reporter serves the whole process, guarded by a mutex.
 */
#include "framework/base/panic.hpp"

#include <mutex>

#include "framework/base/json.hpp"
#include "framework/base/stdio.hpp"

namespace fw {
namespace {

thread_local std::string current_thread_name = "<unnamed>";

std::mutex reporter_mutex;
PanicReporter& reporter() {
  static PanicReporter r;
  return r;
}

void report(const PanicReport& rep) {
  err_line("thread '" + rep.thread + "' panicked at " + rep.location + ":\n" + rep.message);
  // The reporter is copied under the lock and called outside it, so a reporter that itself
  // installs a reporter or panics cannot deadlock on reporter_mutex.
  PanicReporter r;
  {
    std::lock_guard lock(reporter_mutex);
    r = reporter();
  }
  if (r) r(rep);
}

}  // namespace

Panic::Panic(std::string message, std::source_location where)
    : message_(std::move(message)),
      location_(std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                std::to_string(where.column())) {}

// The replace handler turns bytes that are not valid UTF-8 into U+FFFD instead of throwing from
// dump.
std::string debug_form(const Error& e) { return "Error { message: " + Json(e.message).dump(-1, ' ', false, Json::error_handler_t::replace) + " }"; }

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

void set_thread_name(std::string name) { current_thread_name = std::move(name); }
const std::string& thread_name() { return current_thread_name; }

void set_panic_reporter(PanicReporter r) {
  std::lock_guard lock(reporter_mutex);
  reporter() = std::move(r);
}

void report_panic(const Panic& p) { report({thread_name(), p.message(), p.location()}); }

void report_current_exception() {
  try {
    // Rethrowing sorts the in-flight exception by type, so this must be called from inside a catch
    // block.
    throw;
  } catch (const Panic& p) {
    report_panic(p);
  } catch (const std::exception& e) {
    report({thread_name(), e.what(), "<unknown>"});
  } catch (...) {
    report({thread_name(), "unknown exception", "<unknown>"});
  }
}

bool catch_at_edge(const std::function<void()>& fn) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
    // A failure while reporting is swallowed as well, because an exception leaving this noexcept
    // function would terminate the process.
    try {
      report_current_exception();
    } catch (...) {
    }
    return false;
  }
}

}  // namespace fw
