/*
 * Checks that a panic escaping while a lock guard is alive poisons fw::Mutex so that every later
 * lock panics, that a panic caught inside the guard's scope leaves it unpoisoned, and that
 * catch_at_edge reports a panic and swallows it.
 */
#include "framework/base/mutex.hpp"

#include <gtest/gtest.h>

#include "framework/base/panic.hpp"

namespace {

TEST(Mutex, APanicWhileHeldPoisonsItAndLaterLocksPanic) {
  fw::Mutex<int> m(1);
  *m.lock() = 2;
  EXPECT_FALSE(m.is_poisoned());
  EXPECT_THROW(
      {
        auto g = m.lock();
        fw::panic("inside");
      },
      fw::Panic);
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_THROW((void)m.lock(), fw::Panic);
}

TEST(Mutex, APanicCaughtInsideTheLockDoesNotPoison) {
  fw::Mutex<int> m(0);
  {
    auto g = m.lock();
    try {
      fw::panic("handled");
    } catch (const fw::Panic&) {
    }
  }
  EXPECT_FALSE(m.is_poisoned());
}

TEST(Panic, CatchAtEdgeReportsAndSwallows) {
  std::vector<fw::PanicReport> seen;
  fw::set_panic_reporter([&](const fw::PanicReport& r) { seen.push_back(r); });
  fw::set_thread_name("edge-test");
  testing::internal::CaptureStderr();
  bool completed = fw::catch_at_edge([] { fw::panic("boom"); });
  std::string err = testing::internal::GetCapturedStderr();
  // The reporter is cleared before any assertion can return early, so no installed reporter is
  // left still referring to the local vector seen.
  fw::set_panic_reporter(nullptr);
  EXPECT_FALSE(completed);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].thread, "edge-test");
  EXPECT_EQ(seen[0].message, "boom");
  EXPECT_NE(err.find("thread 'edge-test' panicked at"), std::string::npos);
  EXPECT_NE(err.find("boom"), std::string::npos);
}

}  // namespace
