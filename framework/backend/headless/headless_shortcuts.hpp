#pragma once
// The desktop's keyboard as a model: it holds the grabbed shortcuts, knows which ones other
// programs hold, and lets tests press keys.
#include <set>

#include "framework/app/global_shortcuts.hpp"

namespace fw {

class HeadlessShortcuts : public GlobalShortcuts {
 public:
  void set_listener(Listener listener) override { listener_ = std::move(listener); }
  Status grab(const Accelerator& accelerator) override;
  void release(const Accelerator& accelerator) override { grabbed_.erase(accelerator); }
  void release_all() override { grabbed_.clear(); }

  // --- the desktop, for tests ---
  // Another program holds the shortcut.
  void take_elsewhere(const Accelerator& accelerator) { elsewhere_.insert(accelerator); }
  // The user presses and releases the keys; false when nothing here grabbed them.
  bool press(const Accelerator& accelerator);
  const std::set<Accelerator>& grabbed() const { return grabbed_; }

 private:
  Listener listener_;
  std::set<Accelerator> grabbed_;
  std::set<Accelerator> elsewhere_;
};

}  // namespace fw
