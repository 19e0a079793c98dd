// The download state of the application record, driven through the real hand-off by jobs whose
// outcome the test sends, and polled inside real toolkit frames (no window, no network).
#include "app/rate_app.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "app/update.h"
#include "rates/currencies.h"
#include "support/downloads.h"
#include "support/printers.h"
#include "ui/headless.h"

using namespace rates;
using namespace app;

namespace {

using namespace std::chrono_literals;

const RateSnapshot FIRST{{{"USD", "美元", 31.5}, {"JPY", "日幣", 0.2115}}, "2024-02-29 23:59:59"};
const RateSnapshot SECOND{{{"EUR", "歐元", 35.2}}, "2024-03-01 08:00:00"};

class RateAppTest : public testing::Test {
 protected:
  // One frame that does nothing but the record's poll; its timed redraw request, if any.
  std::optional<std::chrono::nanoseconds> poll() {
    return headless_.frame([&](ui::Context& ctx) { poll_fetch(app_, ctx); }).redraw_after;
  }
  void expect_invariants() const {
    EXPECT_EQ(app_.loading, app_.pending.has_value());
    if (app_.loading) {
      EXPECT_FALSE(app_.error.has_value());
    }
  }

  ui::Headless headless_;
  RateApp app_;
  test_support::Downloads downloads_;
};

TEST(CreateApp, StartsTheFirstDownloadWithAHundredInEachRow) {
  ui::CreationContext creation;
  std::unique_ptr<ui::App> created = create_app(creation);
  auto* app = dynamic_cast<RateApp*>(created.get());
  ASSERT_NE(app, nullptr);
  AmountMap hundreds;
  for (const Currency& currency : CURRENCIES) hundreds.emplace(currency.code, "100");
  EXPECT_EQ(app->amounts, hundreds);
  EXPECT_TRUE(app->loading);
  EXPECT_TRUE(app->pending.has_value());
  EXPECT_FALSE(app->snapshot.has_value());
  EXPECT_FALSE(app->error.has_value());
  EXPECT_FALSE(app->copied.has_value());
  EXPECT_FALSE(app->fonts_installed);
  // The record is made before the window system starts: nothing may wake it yet.
  EXPECT_FALSE(app->wake);
  // Its download is the tests' own, which fails at once. The test ends after it: the test
  // program's exit tears OpenSSL down, and must not find that worker still starting it (that
  // nothing waits for a worker is the test of releasing a pending download below).
  ui::Headless headless;
  const auto until = std::chrono::steady_clock::now() + 11s;
  while (app->loading && std::chrono::steady_clock::now() < until) {
    headless.frame([&](ui::Context& ctx) { poll_fetch(*app, ctx); });
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(app->loading);
}

// The event loop's side of a finished download, with a wait that stands for the shell's: the
// loop sleeps with its timed redraw far off, and only the record's wake can end the sleep.
class WokenLoop {
 public:
  rates::SendNotifier wake() {
    return [state = state_] {
      {
        const std::lock_guard lock(state->mutex);
        ++state->wakes;
      }
      state->woken.notify_all();
    };
  }
  // Sleeps until the wakes number `count`; false when the far-off redraw came first.
  bool wait_for_wake(int count) {
    std::unique_lock lock(state_->mutex);
    return state_->woken.wait_for(lock, 20s, [&] { return state_->wakes >= count; });
  }
  int wakes() const {
    const std::lock_guard lock(state_->mutex);
    return state_->wakes;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The first download and a refresh, a success and a failure: each send ends the loop's wait,
// the woken loop finds a frame wanted, and that one frame shows the outcome whole (no second
// frame for fonts or layout).
TEST(WakeOnSend, EachFinishedDownloadWakesTheLoopAndItsFrameShowsTheOutcome) {
  ui::Headless headless;
  RateApp app;
  app.amounts = {{"USD", "100"}, {"JPY", "100"}};
  WokenLoop loop;
  app.start_waking(loop.wake());
  test_support::Downloads downloads;
  const auto settle = [&] { headless.settle([&](ui::Context& ctx) { app.update(ctx); }); };

  start_fetch(app, downloads.job());
  settle();
  EXPECT_FALSE(app.wants_frame());
  std::thread([sender = downloads.next()]() mutable { sender.send(FIRST); }).detach();
  ASSERT_TRUE(loop.wait_for_wake(1)) << "the send did not wake the loop";
  EXPECT_TRUE(app.wants_frame());
  const ui::FrameOutput shown = headless.frame(app);
  EXPECT_FALSE(shown.redraw_now) << "the rates needed another frame";
  EXPECT_EQ(shown.redraw_after, std::nullopt);
  for (const char* text : {"31.5000", "0.2115", "NT$ 3,150.00", "NT$ 21.15"})
    EXPECT_NE(headless.find(text), nullptr) << text;
  EXPECT_FALSE(app.wants_frame());

  start_fetch(app, downloads.job());
  settle();
  std::thread([sender = downloads.next()]() mutable {
    sender.send(FetchFailure{"timed out"});
  }).detach();
  ASSERT_TRUE(loop.wait_for_wake(2)) << "a failed refresh did not wake the loop";
  EXPECT_FALSE(headless.frame(app).redraw_now);
  EXPECT_EQ(app.error, "timed out");
  EXPECT_EQ(loop.wakes(), 2);
}

// The first download starts, and the record that takes it over is made, before the window
// system: an outcome sent before the shell hands the record its wake wakes nothing and is in
// the first frame; one sent after it wakes the loop like any other.
TEST(WakeOnSend, TheFirstDownloadWakesTheLoopOnlyOnceTheWindowSystemIsUp) {
  ui::Headless headless;
  WokenLoop loop;
  for (const bool sent_before : {true, false}) {
    SCOPED_TRACE(sent_before ? "sent before" : "sent after");
    rates::Handoff early = rates::make_handoff();
    ui::CreationContext creation;
    std::unique_ptr<ui::App> created = create_app(creation, std::move(early.receiver));
    auto& app = dynamic_cast<RateApp&>(*created);
    EXPECT_TRUE(app.loading);
    const int wakes = loop.wakes();
    if (sent_before) early.sender.send(FIRST);
    app.start_waking(loop.wake());
    headless.settle([&](ui::Context& ctx) { app.update(ctx); });
    if (sent_before) {
      EXPECT_EQ(loop.wakes(), wakes) << "a wake before the window system was up";
    } else {
      EXPECT_TRUE(app.loading);
      std::thread([sender = std::move(early.sender)]() mutable { sender.send(FIRST); }).detach();
      ASSERT_TRUE(loop.wait_for_wake(wakes + 1)) << "the first download did not wake the loop";
      EXPECT_FALSE(headless.frame(app).redraw_now);
    }
    EXPECT_NE(headless.find("NT$ 3,150.00"), nullptr);
    EXPECT_FALSE(app.loading);
  }
}

// The window closes during a download: the record (and its receiving end) goes before the
// window system ends, and the worker's later send must reach nothing of the window's.
TEST(WakeOnSend, ASendAfterTheRecordWentWakesNothing) {
  WokenLoop loop;
  test_support::Downloads downloads;
  FetchSender late;
  {
    RateApp app;
    app.start_waking(loop.wake());
    start_fetch(app, downloads.job());
    late = downloads.next();
  }
  std::thread([sender = std::move(late)]() mutable { sender.send(FIRST); }).join();
  EXPECT_EQ(loop.wakes(), 0);
}

TEST_F(RateAppTest, LoadsThenFailsARefreshKeepingTheRatesThenLoadsAgain) {
  EXPECT_FALSE(app_.loading);  // idle until the first start
  EXPECT_EQ(poll(), std::nullopt);

  start_fetch(app_, downloads_.job());
  expect_invariants();
  EXPECT_TRUE(app_.loading);
  FetchSender first = downloads_.next();
  EXPECT_EQ(poll(), 100ms);  // nothing yet: come back on our own
  EXPECT_EQ(poll(), 100ms);
  EXPECT_TRUE(app_.loading);

  first.send(FIRST);
  EXPECT_EQ(poll(), std::nullopt);  // applied, and no redraw on its account
  EXPECT_EQ(app_.snapshot, FIRST);
  EXPECT_FALSE(app_.loading);
  EXPECT_FALSE(app_.pending.has_value());
  EXPECT_EQ(poll(), std::nullopt);

  start_fetch(app_, downloads_.job());
  expect_invariants();
  EXPECT_EQ(app_.snapshot, FIRST);  // the earlier rates stay while the refresh runs
  downloads_.next().send(FetchFailure{"timed out"});
  EXPECT_EQ(poll(), std::nullopt);
  EXPECT_EQ(app_.error, "timed out");
  EXPECT_EQ(app_.snapshot, FIRST);
  EXPECT_FALSE(app_.loading);
  expect_invariants();

  start_fetch(app_, downloads_.job());
  EXPECT_EQ(app_.error, std::nullopt);  // cleared at the start, not when the download ends
  EXPECT_TRUE(app_.loading);
  downloads_.next().send(SECOND);
  poll();
  EXPECT_EQ(app_.snapshot, SECOND);
  EXPECT_EQ(app_.error, std::nullopt);
  expect_invariants();
}

TEST_F(RateAppTest, FailureBeforeAnySuccessLeavesNoSnapshot) {
  start_fetch(app_, downloads_.job());
  downloads_.next().send(FetchFailure{"解析結果為空"});
  poll();
  EXPECT_EQ(app_.error, "解析結果為空");
  EXPECT_EQ(app_.snapshot, std::nullopt);
  expect_invariants();
}

TEST_F(RateAppTest, RefreshWhileLoadingChangesNothing) {
  start_fetch(app_, downloads_.job());
  FetchSender running = downloads_.next();
  // A job that would answer at once if it were started.
  start_fetch(app_, downloads_.sending(SECOND));
  EXPECT_TRUE(app_.loading);
  EXPECT_EQ(poll(), 100ms);
  // The first download's hand-off is still the one polled.
  running.send(FIRST);
  poll();
  EXPECT_EQ(app_.snapshot, FIRST);
  EXPECT_FALSE(app_.loading);
}

TEST_F(RateAppTest, OutcomeWaitingAtTheFirstPollIsAppliedByIt) {
  start_fetch(app_, downloads_.sending(FIRST));
  downloads_.wait_sent(1);
  EXPECT_EQ(poll(), std::nullopt);
  EXPECT_EQ(app_.snapshot, FIRST);
  EXPECT_FALSE(app_.loading);
}

TEST_F(RateAppTest, DownloadRunsBelowThePriorityOfTheGuiThread) {
  const int gui = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  int worker = gui;
  start_fetch(app_, [&worker](FetchSender sender) {
    worker = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    sender.send(FetchFailure{"done"});
  });
  while (app_.loading) poll();
  EXPECT_GT(worker, gui);
}

TEST_F(RateAppTest, WorkerGoneWithoutSendingKeepsLoading) {
  start_fetch(app_, downloads_.job());
  { FetchSender dropped = downloads_.next(); }
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(poll(), 100ms) << frame;
  EXPECT_TRUE(app_.loading);
  expect_invariants();
}

TEST_F(RateAppTest, ReleasingAPendingDownloadDoesNotWaitAndItsLateSendIsDropped) {
  start_fetch(app_, downloads_.job());
  FetchSender late = downloads_.next();
  app_.pending.reset();  // what destroying the record does to it
  EXPECT_NO_THROW(late.send(FIRST));
  EXPECT_EQ(poll(), std::nullopt);  // nothing left to poll, and nothing arrived
  EXPECT_EQ(app_.snapshot, std::nullopt);
}

// Caps the address space just above what the process already uses, so that no new thread's
// stack can be mapped.
void refuse_new_threads() {
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  const rlim_t headroom = 1 << 20;
  const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
  const rlimit cap{used + headroom, used + headroom};
  setrlimit(RLIMIT_AS, &cap);
}

// Run in a freshly started process, so that no cached stack of an earlier thread is reused.
TEST(StartFetchDeathTest, RefusedThreadEndsTheProgramWithTheReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
  EXPECT_EXIT(
      {
        refuse_new_threads();
        RateApp app;
        start_fetch(app, [](FetchSender) {});
        std::fprintf(stderr, "the thread started\n");
        std::_Exit(0);
      },
      failed, "failed to spawn thread: .+");
}

}  // namespace
