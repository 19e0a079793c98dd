#include "app/fixed_texts.h"

#include <array>

#include "app/update.h"
#include "rates/currencies.h"
#include "rates/fetch_worker.h"
#include "view/amount_format.h"
#include "view/copy_button.h"
#include "view/currency_row.h"
#include "view/status_bar.h"

namespace {

constexpr std::array FIXED_TEXTS{
    HEADING_TEXT,       SUBTITLE_TEXT,      CURRENCIES[0].name, CURRENCIES[1].name,
    CURRENCIES[2].name, CURRENCIES[0].code, CURRENCIES[1].code, CURRENCIES[2].code,
    NAME_CODE_GAP,      UNKNOWN_RATE_TEXT,  AMOUNT_HINT,        ARROW_TEXT,
    NO_AMOUNT_TEXT,     COPY_LABEL,         COPIED_LABEL,       FAILURE_PREFIX,
    LOADING_TEXT,       UPDATED_PREFIX,     REFRESH_LABEL,      EMPTY_SHEET_REASON,
};
static_assert(CURRENCIES.size() == 3, "list every currency's name and code above");

}  // namespace

std::span<const std::string_view> fixed_texts() { return FIXED_TEXTS; }
