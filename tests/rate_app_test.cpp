// The download state of the application record, driven through the real hand-off by jobs whose
// outcome the test sends, and polled inside real toolkit frames (no window, no network).
#include "app/rate_app.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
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
  // Its download is the tests' own, which fails at once, but only once the window has shown.
  ui::Headless headless;
  const auto poll_for = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (app->loading && std::chrono::steady_clock::now() < until) {
      headless.frame([&](ui::Context& ctx) { poll_fetch(*app, ctx); });
      std::this_thread::sleep_for(5ms);
    }
  };
  poll_for(300ms);
  EXPECT_TRUE(app->loading);
  // The test ends after the download: the test program's exit tears OpenSSL down, and must
  // not find that worker still starting it (that nothing waits for a worker is the test of
  // releasing a pending download below).
  app->frame_presented();
  poll_for(11s);
  EXPECT_FALSE(app->loading);
}

TEST(OnceShown, RunsTheJobAfterTheFirstPresentedFrameAndNeverWithoutOne) {
  // The job's promise is kept only by the job: set if it ran, broken if it was dropped.
  const auto job_with_promise = [] {
    auto ran = std::make_shared<std::promise<void>>();
    std::future<void> result = ran->get_future();
    FetchJob job = [ran](FetchSender sender) {
      ran->set_value();
      sender.send(FetchFailure{"done"});
    };
    return std::pair{std::move(job), std::move(result)};
  };

  {
    RateApp app;
    auto [job, ran] = job_with_promise();
    start_fetch(app, once_shown(app.shown_future, std::move(job)));
    EXPECT_EQ(ran.wait_for(200ms), std::future_status::timeout);
    app.frame_presented();
    app.frame_presented();  // later frames change nothing
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    EXPECT_NO_THROW(ran.get());
  }
  {
    auto [job, ran] = job_with_promise();
    {
      RateApp app;
      start_fetch(app, once_shown(app.shown_future, std::move(job)));
    }  // gone without a presented frame
    ASSERT_EQ(ran.wait_for(10s), std::future_status::ready);
    EXPECT_THROW(ran.get(), std::future_error);
  }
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
