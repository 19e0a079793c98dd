#pragma once
// The status line below the rates card and the refresh button at its right end. They keep
// nothing between frames.

#include <string_view>

#include "app/rate_app.h"
#include "ui/ui.h"

namespace view {

inline constexpr std::string_view FAILURE_PREFIX = "載入失敗：";
inline constexpr std::string_view LOADING_TEXT = "載入中…";
inline constexpr std::string_view UPDATED_PREFIX = "更新時間：";
inline constexpr std::string_view REFRESH_LABEL = "重新整理";

// The status text (failure, loading or update time; nothing when none applies), then the
// refresh button at the right end of the row.
void draw_status_bar(ui::Context& ctx, app::RateApp& app, ui::Color red, ui::Color muted);

// "重新整理", enabled exactly while no download runs; a click calls start_fetch.
void draw_refresh_button(ui::Context& ctx, app::RateApp& app);

}  // namespace view
