// One whole frame of the converter window drawn headless (real toolkit frame, no GPU): three
// rows with rates, the amounts converted and formatted, the status line, as every redraw does.
#include <benchmark/benchmark.h>

#include "app/rate_app.h"
#include "ui/headless.h"

using namespace rates;
using namespace app;

namespace {

void BM_WholeFrame(benchmark::State& state) {
  ui::Headless headless;
  RateApp app;
  app.amounts = {{"USD", "1,234.5"}, {"JPY", "100"}, {"EUR", "100"}};
  app.snapshot =
      RateSnapshot{{{"USD", "美元", 31.5}, {"JPY", "日幣", 0.2115}, {"EUR", "歐元", 35.2}},
                   "2024-02-29 23:59:59"};
  // The first frames install the CJK font and build the atlas; they are not what is measured.
  for (int i = 0; i < 5; ++i) headless.frame(app);
  for (auto _ : state) {
    ui::FrameOutput out = headless.frame(app);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
