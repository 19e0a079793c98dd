#pragma once
// The frame update: first-frame font installation, download intake and the window layout.
// RateApp::update is defined here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rates/records.h"

struct RateApp;

inline constexpr std::string_view HEADING_TEXT = "台灣銀行 即期賣出";
inline constexpr std::string_view SUBTITLE_TEXT = "左欄輸入外幣金額，右欄顯示台幣換算";

// The rows a frame shows: a copy of the snapshot's rows, or before the first success one
// placeholder per CURRENCIES row with a NaN rate.
std::vector<RateRow> rows_to_show(const RateApp& app);

// What the widgets of rows[index] are keyed by: its currency code, with "#2", "#3" ... for
// later rows of a code that came before, so repeated rows never share an edit.
std::string row_key(const std::vector<RateRow>& rows, std::size_t index);
