// Five hundred downloads in a row through the application record, every fifth one failing:
// every outcome arrives, the record never runs two downloads at once, and a start while one
// runs is ignored. The memory the process holds meanwhile is measured by bench/download_soak;
// leaks are left to the sanitizer build's leak check at exit.
#include "support/download_soak.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadSoak, FiveHundredDownloadsEveryOutcomeArrivesOneWorkerAtATime) {
  const download_soak::Tally tally = download_soak::run(500);
  EXPECT_EQ(tally.unexpected, 0) << tally.first_unexpected;
  EXPECT_EQ(tally.outcomes, 500);
  EXPECT_EQ(tally.successes, 400);
  EXPECT_EQ(tally.failures, 100);
  // start_fetch was called twice for each download.
  EXPECT_EQ(tally.started, 500);
  EXPECT_EQ(tally.requests, 500);
  EXPECT_EQ(tally.most_at_once, 1);
}

}  // namespace
