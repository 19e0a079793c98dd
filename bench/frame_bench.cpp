// One whole frame of the converter window drawn headless (real toolkit frame, no GPU): three
// rows with rates, the amounts converted and formatted, the status line, as every redraw does;
// the same with amount fields of 256 bytes of mixed text; the frame in which a pasted
// character appears for the first time, with the atlas rebuild it causes; and what the first
// frames cost: finding the CJK font, and a new window's frames until its fonts have settled.
// The whole frame is also measured without widget records (a window without assistive
// technology) and with the accessible snapshot made and compared after it.
#include <string>

#include <benchmark/benchmark.h>

#include "app/cjk_fonts.h"
#include "app/rate_app.h"
#include "ui/accessibility_exchange.h"
#include "ui/headless.h"

using namespace rates;
using namespace app;

namespace {

// `c` (below U+10000) in UTF-8.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// 256 bytes of what a user might paste: digits and separators, an ideographic space,
// full-width digits and punctuation, and Chinese, different in every field (`seed`).
std::string mixed_text(int seed) {
  const std::string pieces[] = {"1,234.50 ",  "\u3000", "１，２３４．５",
                                "台幣一千元", "\u00A0", "-7e3"};
  std::string text;
  for (int i = 0; text.size() < 256; ++i) {
    text += pieces[(i + seed) % 6];
    text += utf8(0x4E00 + static_cast<char32_t>(seed * 97 + i * 13));
  }
  while (text.size() > 256) {  // cut back to whole characters
    std::size_t end = text.size() - 1;
    while ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  return text;
}

void load(RateApp& app) {
  app.amounts = {{"USD", "1,234.5"}, {"JPY", "100"}, {"EUR", "100"}};
  app.snapshot =
      RateSnapshot{{{"USD", "美元", 31.5}, {"JPY", "日幣", 0.2115}, {"EUR", "歐元", 35.2}},
                   "2024-02-29 23:59:59"};
}

// Frames until the fonts are installed and every character drawn is in the atlas.
void settle(ui::Headless& headless, RateApp& app) {
  for (int i = 0; i < 8; ++i) headless.frame(app);
}

// Frames of the loaded window; `recording`: with the widget records that tests read, which
// the window itself does not keep.
void whole_frames(benchmark::State& state, bool recording) {
  ui::Headless headless;
  RateApp app;
  load(app);
  settle(headless, app);
  headless.toolkit().set_recording(recording);
  for (auto _ : state) {
    ui::FrameOutput out = headless.frame(app);
    benchmark::DoNotOptimize(out);
  }
}

void BM_WholeFrame(benchmark::State& state) { whole_frames(state, true); }
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

// The same frame as a window without assistive technology draws it: no widget records kept.
void BM_WholeFrameWithoutRecords(benchmark::State& state) { whole_frames(state, false); }
BENCHMARK(BM_WholeFrameWithoutRecords)->Unit(benchmark::kMicrosecond);

// What a frame costs a window with assistive technology: the records, the snapshot made of
// them and its comparison with the one handed over last (unchanged, so nothing is handed over).
void BM_WholeFrameWithAccessibleSnapshot(benchmark::State& state) {
  ui::Headless headless;
  RateApp app;
  load(app);
  settle(headless, app);
  ui::AccessibilityExchange exchange(nullptr, nullptr);
  for (auto _ : state) {
    ui::FrameOutput out = headless.frame(app);
    const bool handed = exchange.publish(ui::build_snapshot(headless.widgets(), {}));
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(handed);
  }
}
BENCHMARK(BM_WholeFrameWithAccessibleSnapshot)->Unit(benchmark::kMicrosecond);

void BM_WholeFrameWith256ByteMixedFields(benchmark::State& state) {
  ui::Headless headless;
  RateApp app;
  load(app);
  app.amounts = {{"USD", mixed_text(0)}, {"JPY", mixed_text(1)}, {"EUR", mixed_text(2)}};
  settle(headless, app);
  for (auto _ : state) {
    ui::FrameOutput out = headless.frame(app);
    benchmark::DoNotOptimize(out);
  }
  state.counters["field_bytes"] = static_cast<double>(app.amounts["USD"].size());
}
BENCHMARK(BM_WholeFrameWith256ByteMixedFields)->Unit(benchmark::kMicrosecond);

// `count` distinct CJK ideographs from `first` on, in UTF-8.
std::string ideographs(char32_t first, int count) {
  std::string text;
  for (char32_t c = first; c < first + static_cast<char32_t>(count); ++c) text += utf8(c);
  return text;
}

// A frame whose field holds a character never drawn before, the atlas update between frames
// and the next frame, which is the first one a user sees with the character (at 1 pixel per
// point; the shell's texture upload is not included), with the atlas already holding
// `state.range(0)` typed ideographs besides the window's own texts.
void BM_NewCharacterPasted(benchmark::State& state) {
  ui::Headless headless;
  RateApp app;
  load(app);
  app.amounts["USD"] = mixed_text(0);
  app.amounts["EUR"] = ideographs(0x8000, static_cast<int>(state.range(0)));
  settle(headless, app);
  char32_t next = 0x6000;
  for (auto _ : state) {
    app.amounts["JPY"] = utf8(next++);
    headless.frame(app);
    ui::FrameOutput out = headless.frame(app);
    benchmark::DoNotOptimize(out);
  }
  state.counters["held"] = static_cast<double>(state.range(0));
}
// Each run adds a character; the fills stay below the atlas's cap.
BENCHMARK(BM_NewCharacterPasted)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3900);

// The lookup of the first frame: the candidate files, the Noto collections, fontconfig.
void BM_FindCjkFont(benchmark::State& state) {
  for (auto _ : state) {
    ui::FontSet set = cjk_font_set();
    benchmark::DoNotOptimize(set);
  }
}
BENCHMARK(BM_FindCjkFont)->Unit(benchmark::kMillisecond);

// A new toolkit and window record, then frames until none asks for another at once: the font
// lookup, the atlas builds for what the first frames draw, and the layout settling.
void BM_FirstFramesUntilSettled(benchmark::State& state) {
  for (auto _ : state) {
    ui::Headless headless;
    RateApp app;
    load(app);
    int frames = 1;
    for (; frames < 10 && headless.frame(app).redraw_now; ++frames) {
    }
    state.counters["frames"] = frames;
  }
}
BENCHMARK(BM_FirstFramesUntilSettled)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
