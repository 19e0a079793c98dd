#pragma once
// Every fixed text the window can show, so that the font atlas holds their characters.

#include <span>
#include <string_view>

std::span<const std::string_view> fixed_texts();
