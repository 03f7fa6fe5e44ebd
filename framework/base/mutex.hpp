#pragma once
// A mutex around a value that is poisoned when a panic leaves while it is held; locking it
// afterwards panics, so no task goes on with state that a failed task left half-written.
#include <exception>
#include <mutex>
#include <utility>

#include "framework/base/panic.hpp"

namespace fw {

template <class T>
class Mutex {
 public:
  class Guard {
   public:
    Guard(Guard&&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_ = true;
      owner_->m_.unlock();
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

   private:
    friend class Mutex;
    explicit Guard(Mutex* owner) : owner_(owner), exceptions_at_lock_(std::uncaught_exceptions()) {}
    Mutex* owner_;
    int exceptions_at_lock_;
  };

  explicit Mutex(T value = T{}) : value_(std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  Guard lock(std::source_location where = std::source_location::current()) {
    m_.lock();
    if (poisoned_) {
      m_.unlock();
      panic("PoisonError: the lock was poisoned by a panic while it was held", where);
    }
    return Guard(this);
  }

  bool is_poisoned() {
    std::lock_guard g(m_);
    return poisoned_;
  }

 private:
  std::mutex m_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace fw
