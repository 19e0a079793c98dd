#pragma once
// The pieces of the window that show the state of the rates: the rate cell of a row, the
// status line and the refresh button.

#include <string_view>

#include "ui/ui.h"

struct RateApp;

// A 110-point column: "name  code" above the rate with four decimals ("--" when NaN).
void draw_rate_cell(ui::Context& ctx, std::string_view name, std::string_view code, double rate,
                    ui::Color ink, ui::Color teal);

// The status text (failure, loading or update time), then the refresh button at the right end.
void draw_status_bar(ui::Context& ctx, RateApp& app, ui::Color red, ui::Color muted);

// "重新整理", enabled while no download runs; a click starts one.
void draw_refresh_button(ui::Context& ctx, RateApp& app);

// The rate text of a rate cell: four decimals, "--" for NaN, "inf"/"-inf" for infinities.
std::string format_rate(double rate);
