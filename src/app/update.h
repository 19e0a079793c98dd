#pragma once
// The frame update: first-frame font installation, download intake and the window layout
// (RateApp::update is defined here), and the creator that the window shell runs.

#include <memory>
#include <string_view>

#include "app/rate_app.h"
#include "ui/toolkit.h"

namespace app {

inline constexpr std::string_view HEADING_TEXT = "台灣銀行 即期賣出";
inline constexpr std::string_view SUBTITLE_TEXT = "左欄輸入外幣金額，右欄顯示台幣換算";

// A new RateApp with "100" for each currency and its first download already started, so that
// it runs while the window opens; the window's wake comes with start_waking, once the window
// system is up. The creation context is not used.
std::unique_ptr<ui::App> create_app(ui::CreationContext& creation);
// The same with `first` (from start_download, started before the window system) as its first
// download.
std::unique_ptr<ui::App> create_app(ui::CreationContext& creation, rates::FetchReceiver first);

}  // namespace app
