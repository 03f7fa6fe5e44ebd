#pragma once
// A panic marks a broken invariant. It throws fw::Panic; tasks, thread bodies and the process entry
// catch it at their boundary, report it, and end only what must end.
#include <exception>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

class Panic : public std::exception {
 public:
  Panic(std::string message, std::source_location where);
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }
  const std::string& location() const { return location_; }

 private:
  std::string message_;
  std::string location_;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// The name under which this thread appears in panic reports (never the OS name of the main thread,
// which on Linux is the process name).
void set_thread_name(std::string name);
const std::string& thread_name();

// What a report consists of; handed to the installed reporter (the crash-report client).
struct PanicReport {
  std::string thread;
  std::string message;
  std::string location;
};
using PanicReporter = std::function<void(const PanicReport&)>;
void set_panic_reporter(PanicReporter reporter);

// Writes "thread '<name>' panicked at <location>: <message>" to standard error and hands the report
// to the reporter. Called at the boundary that caught the panic.
void report_panic(const Panic& p);
// Same for whatever exception is in flight; used by catch (...) edges.
void report_current_exception();

// Runs fn; a panic or any other exception is reported and swallowed. Returns whether fn completed.
// For callbacks entered from C code, where nothing may unwind.
bool catch_at_edge(const std::function<void()>& fn) noexcept;

// The error's debug form: its message quoted and escaped.
std::string debug_form(const Error& e);

// The value of an expected-success result, or a panic naming the error in its debug form.
template <class T>
T expect_ok(Result<T> r, std::source_location where = std::source_location::current()) {
  if (!r.ok()) panic("unexpected error result: " + debug_form(r.error()), where);
  return std::move(r).value();
}

}  // namespace fw
