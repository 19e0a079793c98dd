/*
 * Passes snapshots one way through a single slot and actions the other way through a queue. An
 * untaken snapshot is overwritten by the next one, so a slow reader skips frames but misses no
 * action. Callbacks run on the calling thread.
 */
#include "ui/accessibility_exchange.h"

#include <utility>

namespace ui {

AccessibilityExchange::AccessibilityExchange(std::function<void()> snapshot_ready,
                                             std::function<void()> wake_gui)
    : snapshot_ready_(std::move(snapshot_ready)), wake_gui_(std::move(wake_gui)) {}

bool AccessibilityExchange::publish(const AccessibleSnapshot& snapshot) {
  {
    const std::lock_guard lock(mutex_);
    // The flag lets a first snapshot through even when it equals the default-constructed
    // published_.
    if (any_published_ && snapshot == published_) return false;
    published_ = snapshot;
    any_published_ = true;
    pending_ = snapshot;
  }
  // Called after the lock is released, so the callback may itself call take_snapshot.
  if (snapshot_ready_) snapshot_ready_();
  return true;
}

std::optional<AccessibleSnapshot> AccessibilityExchange::take_snapshot() {
  const std::lock_guard lock(mutex_);
  return std::exchange(pending_, std::nullopt);
}

void AccessibilityExchange::push_action(AccessAction action) {
  const std::lock_guard lock(mutex_);
  actions_.push_back(std::move(action));
  if (waking_ && wake_gui_) wake_gui_();
}

std::vector<AccessAction> AccessibilityExchange::take_actions() {
  const std::lock_guard lock(mutex_);
  return std::exchange(actions_, {});
}

bool AccessibilityExchange::has_actions() const {
  const std::lock_guard lock(mutex_);
  return !actions_.empty();
}

void AccessibilityExchange::stop_waking() {
  const std::lock_guard lock(mutex_);
  waking_ = false;
}

}  // namespace ui
