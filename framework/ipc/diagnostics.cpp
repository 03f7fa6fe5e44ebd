/*
 * Enforces the line budget as a token bucket that refills from steady-clock time, and writes each
 * admitted line to standard error.
 */
#include "framework/ipc/diagnostics.hpp"

#include <algorithm>
#include <utility>

#include "framework/base/stdio.hpp"

namespace fw::ipc {

std::optional<std::string> LineBudget::admit(std::string line, Clock::time_point now) {
  if (!last_refill_) last_refill_ = now;
  // Only whole periods count. With 200 ms periods and 450 ms elapsed, 2 tokens are earned and the
  // mark moves 400 ms, so the spare 50 ms carries into the next refill.
  if (const auto earned = (now - *last_refill_) / refill_every_; earned > 0) {
    tokens_ = static_cast<int>(std::min<int64_t>(burst_, tokens_ + earned));
    *last_refill_ += earned * refill_every_;
  }
  if (tokens_ == 0) {
    ++held_back_;
    return std::nullopt;
  }
  --tokens_;
  if (held_back_ > 0) line += " (" + std::to_string(std::exchange(held_back_, 0)) + " similar lines held back)";
  return line;
}

void err_line_within(LineBudget& budget, std::string line) {
  if (auto admitted = budget.admit(std::move(line), LineBudget::Clock::now())) err_line(*admitted);
}

}  // namespace fw::ipc
