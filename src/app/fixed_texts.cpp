/*
 * Gathers the window's constant strings into one compile-time table, which the fontconfig search
 * walks to reject fonts lacking any of their characters.
 */
#include "app/fixed_texts.h"

#include <array>

#include "app/update.h"
#include "rates/currencies.h"
#include "rates/fetch_worker.h"
#include "view/amount_format.h"
#include "view/copy_button.h"
#include "view/currency_row.h"
#include "view/rate_cell.h"
#include "view/status_bar.h"

namespace app {
namespace {

using rates::CURRENCIES;

// The element type is deduced, so every entry must be a std::string_view like HEADING_TEXT.
constexpr std::array FIXED_TEXTS{
    HEADING_TEXT,         SUBTITLE_TEXT,           CURRENCIES[0].name,  CURRENCIES[1].name,
    CURRENCIES[2].name,   CURRENCIES[0].code,      CURRENCIES[1].code,  CURRENCIES[2].code,
    view::NAME_CODE_GAP,  view::UNKNOWN_RATE_TEXT, view::AMOUNT_HINT,   view::ARROW_TEXT,
    view::NO_AMOUNT_TEXT, view::COPY_LABEL,        view::COPIED_LABEL,  view::FAILURE_PREFIX,
    view::LOADING_TEXT,   view::UPDATED_PREFIX,    view::REFRESH_LABEL, rates::EMPTY_SHEET_REASON,
};
// A fourth currency would otherwise compile unnoticed, since indexes 0 to 2 stay valid.
static_assert(CURRENCIES.size() == 3, "list every currency's name and code above");

}  // namespace

// The span stays valid because the array has static storage.
std::span<const std::string_view> fixed_texts() { return FIXED_TEXTS; }

}  // namespace app
