// The hand-over between the GUI thread and an accessibility thread: snapshots handed over only
// when they changed, actions queued back with a wake, and no wake once waking was stopped, also
// while another thread is queueing.
#include "ui/accessibility_exchange.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/printers.h"

using namespace ui;

namespace {

AccessibleSnapshot one_node(const std::string& name) {
  AccessibleSnapshot s;
  s.nodes.push_back({.id = "a", .role = AccessibleRole::label, .name = name});
  return s;
}

TEST(AccessibilityExchange, HandsOverOnlyWhatChangedAndTheNewestFirst) {
  int ready = 0;
  AccessibilityExchange exchange([&] { ++ready; }, nullptr);
  EXPECT_TRUE(exchange.publish(one_node("A")));
  EXPECT_FALSE(exchange.publish(one_node("A")));
  EXPECT_TRUE(exchange.publish(one_node("B")));
  EXPECT_EQ(ready, 2);
  EXPECT_EQ(exchange.take_snapshot(), one_node("B"));  // the platform catches up at once
  EXPECT_EQ(exchange.take_snapshot(), std::nullopt);
  EXPECT_FALSE(exchange.publish(one_node("B")));
}

TEST(AccessibilityExchange, ActionsComeBackInOrderWithAWakeUntilWakingStops) {
  std::atomic<int> wakes = 0;
  AccessibilityExchange exchange(nullptr, [&] { ++wakes; });
  exchange.push_action({.kind = AccessAction::Kind::press, .id = "b"});
  exchange.push_action({.kind = AccessAction::Kind::grab_focus, .id = "c"});
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(exchange.has_actions());
  const std::vector<AccessAction> taken = exchange.take_actions();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].id, "b");
  EXPECT_EQ(taken[1].id, "c");
  EXPECT_FALSE(exchange.has_actions());

  // Another thread queues all the while; once stop_waking returns, no wake runs any more.
  std::atomic<bool> stop = false;
  std::thread queueing([&] {
    while (!stop) exchange.push_action({.kind = AccessAction::Kind::press, .id = "b"});
  });
  while (wakes < 100) std::this_thread::yield();
  exchange.stop_waking();
  const int at_stop = wakes;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop = true;
  queueing.join();
  EXPECT_EQ(wakes, at_stop);
  EXPECT_TRUE(exchange.has_actions());
}

TEST(AccessibilityExchange, PublishingAndTakingOnTwoThreadsLoseNoLastSnapshot) {
  std::atomic<bool> done = false;
  AccessibilityExchange exchange(nullptr, nullptr);
  std::optional<AccessibleSnapshot> last;
  std::thread platform([&] {
    while (!done) {
      if (std::optional<AccessibleSnapshot> s = exchange.take_snapshot()) last = std::move(s);
    }
    if (std::optional<AccessibleSnapshot> s = exchange.take_snapshot()) last = std::move(s);
  });
  for (int i = 0; i < 2000; ++i) exchange.publish(one_node(std::to_string(i)));
  done = true;
  platform.join();
  EXPECT_EQ(last, one_node("1999"));
}

}  // namespace
