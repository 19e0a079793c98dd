#pragma once
// The currencies the program parses and shows, in the order of the rows on screen.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace rates {

struct Currency {
  std::string_view code;  // three ASCII letters, compared byte for byte
  std::string_view name;  // Traditional Chinese name shown beside the code
};

inline constexpr std::array<Currency, 3> CURRENCIES{{
    {"USD", "美元"},
    {"JPY", "日幣"},
    {"EUR", "歐元"},
}};

// Position of `code` in CURRENCIES, or none when it is not one of them.
constexpr std::optional<std::size_t> currency_index(std::string_view code) {
  for (std::size_t i = 0; i < CURRENCIES.size(); ++i) {
    if (CURRENCIES[i].code == code) return i;
  }
  return std::nullopt;
}

}  // namespace rates
