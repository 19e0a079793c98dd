#pragma once
// The pieces of the window that show the state of the rates: the rate cell of a row, the
// status line and the refresh button. They keep nothing between frames.

#include <string>
#include <string_view>

#include "ui/ui.h"

struct RateApp;

inline constexpr std::string_view FAILURE_PREFIX = "載入失敗：";
inline constexpr std::string_view LOADING_TEXT = "載入中…";
inline constexpr std::string_view UPDATED_PREFIX = "更新時間：";
inline constexpr std::string_view REFRESH_LABEL = "重新整理";
inline constexpr std::string_view UNKNOWN_RATE_TEXT = "--";
inline constexpr std::string_view NAME_CODE_GAP = "  ";

// A 110-point column: "name  code" above the rate with four decimals ("--" when NaN).
void draw_rate_cell(ui::Context& ctx, std::string_view name, std::string_view code, double rate,
                    ui::Color ink, ui::Color teal);

// The status text (failure, loading or update time; nothing when none applies), then the
// refresh button at the right end of the row.
void draw_status_bar(ui::Context& ctx, RateApp& app, ui::Color red, ui::Color muted);

// "重新整理", enabled exactly while no download runs; a click calls start_fetch.
void draw_refresh_button(ui::Context& ctx, RateApp& app);

// The rate text of a rate cell: four decimals rounded half to even from the exact binary64,
// "--" for NaN, "inf"/"-inf" for infinities, no grouping.
std::string format_rate(double rate);
