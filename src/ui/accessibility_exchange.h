#pragma once
// The hand-over between the GUI thread and a platform's accessibility thread: the GUI thread
// publishes each frame's snapshot (handed over only when it differs from the last one), the
// platform thread takes the newest, and actions travel back the other way, waking the GUI loop.
// All members may be called from any thread; one mutex guards the snapshot and the queue.

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "ui/accessibility_tree.h"

namespace ui {

class AccessibilityExchange {
 public:
  // `snapshot_ready` runs when publish handed a snapshot over; `wake_gui` when an action was
  // queued (both on the calling thread, `wake_gui` under the exchange's lock).
  AccessibilityExchange(std::function<void()> snapshot_ready, std::function<void()> wake_gui);
  AccessibilityExchange(const AccessibilityExchange&) = delete;
  AccessibilityExchange& operator=(const AccessibilityExchange&) = delete;

  // Hands `snapshot` over when it differs from the last one handed over; true when it did.
  bool publish(const AccessibleSnapshot& snapshot);
  // The newest snapshot handed over since the last call, if any.
  std::optional<AccessibleSnapshot> take_snapshot();

  // Queues `action` and wakes the GUI loop (unless waking was stopped).
  void push_action(AccessAction action);
  // The queued actions, oldest first; the queue is left empty.
  std::vector<AccessAction> take_actions();
  bool has_actions() const;

  // No wake after this returns (the window system is about to end); actions are still queued.
  void stop_waking();

 private:
  std::function<void()> snapshot_ready_;
  std::function<void()> wake_gui_;
  mutable std::mutex mutex_;
  AccessibleSnapshot published_;  // the last one handed over
  bool any_published_ = false;
  std::optional<AccessibleSnapshot> pending_;
  std::vector<AccessAction> actions_;
  bool waking_ = true;
};

}  // namespace ui
