#pragma once
// Every fixed text the window can show, so that the font atlas holds their characters. Texts
// built at run time (numbers, update times, failure details from the HTTP client) are ASCII
// apart from the fixed parts listed here.

#include <span>
#include <string_view>

namespace app {

std::span<const std::string_view> fixed_texts();

}  // namespace app
