#pragma once
// Diagnostic lines about bad page messages. Any page can send them as fast as it likes, so lines
// are admitted against a budget: a burst, then a steady rate; the lines held back are counted and
// the count goes out with the next line admitted.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace fw::ipc {

class LineBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // Ten lines at once, then five a second.
  LineBudget() : LineBudget(10, std::chrono::milliseconds(200)) {}
  LineBudget(int burst, Clock::duration refill_every) : burst_(burst), refill_every_(refill_every), tokens_(burst) {}

  // The line to write now, or nothing when the budget is spent.
  std::optional<std::string> admit(std::string line, Clock::time_point now);

 private:
  const int burst_;
  const Clock::duration refill_every_;
  int tokens_;
  std::optional<Clock::time_point> last_refill_;
  uint64_t held_back_ = 0;
};

// Writes the line on standard error if the budget admits it now.
void err_line_within(LineBudget& budget, std::string line);

}  // namespace fw::ipc
