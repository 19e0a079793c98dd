#include "rates/sheet_parser.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/bank_sheet.h"
#include "support/printers.h"

using namespace rates;

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::string_view BOM = "\xEF\xBB\xBF";
constexpr double INF = std::numeric_limits<double>::infinity();

// A data line of exactly 14 fields: `code`, twelve fillers, `rate`.
std::string row(std::string_view code, std::string_view rate) {
  return std::string(code) + ",x,x,x,x,x,x,x,x,x,x,x,x," + std::string(rate);
}

// A header line, then `lines`, each ended by a line feed.
std::string sheet(std::initializer_list<std::string> lines) {
  std::string text = "header\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// "XXX", the code for no currency, stands for a code the program does not show.
static_assert(!currency_index("XXX"));

using bank_sheet::eur;
using bank_sheet::jpy;
using bank_sheet::usd;

TEST(ParseRateSheet, WorkedExample) {
  const std::string text = std::string(BOM) + "any header text\n" +
                           "EUR,x,x,x,x,x,x,x,x,x,x,x,x, 35.2 ,x\n"
                           "USD,x,x,x,x,x,x,x,x,x,x,x,x,32.105\r\n"
                           "JPY,x,x,x,x,x,x,x,x,x,x,x,x,-\n"
                           "XXX,x,x,x,x,x,x,x,x,x,x,x,x,40.1\n"
                           "USD,x,x";
  EXPECT_THAT(parse_rate_sheet(text), ElementsAre(usd(32.105), eur(35.2)));
}

TEST(ParseRateSheet, BankSheetGivesExactlyOurCurrencies) {
  EXPECT_EQ(parse_rate_sheet(bank_sheet::make()), bank_sheet::expected_rows());
}

TEST(ParseRateSheet, SheetsWithoutDataRowsGiveNothing) {
  for (const std::string_view text : {"", "header", "header\n", "header\r\n", "\xEF\xBB\xBF",
                                      "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF", "\n\n\n"}) {
    EXPECT_THAT(parse_rate_sheet(text), IsEmpty()) << '"' << text << '"';
  }
}

TEST(ParseRateSheet, FirstLineIsAlwaysTheHeader) {
  // Without a header the first data row is lost; an empty first line is a header too; so is
  // a first line behind several byte-order marks.
  EXPECT_THAT(parse_rate_sheet(row("USD", "1") + "\n" + row("EUR", "2")), ElementsAre(eur(2)));
  EXPECT_THAT(parse_rate_sheet("\n" + row("USD", "1")), ElementsAre(usd(1)));
  EXPECT_THAT(parse_rate_sheet(std::string(BOM) + std::string(BOM) + row("USD", "1") + "\n" +
                               row("EUR", "2")),
              ElementsAre(eur(2)));
}

TEST(ParseRateSheet, LinesEndAtLineFeedsOnly) {
  const struct {
    std::string_view label;
    std::string text;
    std::vector<RateRow> rows;
  } cases[] = {
      {"CRLF lines",
       "h\r\n" + row("USD", "1") + "\r\n" + row("JPY", "2") + "\r\n",
       {usd(1), jpy(2)}},
      {"last line without an ending", "h\n" + row("USD", "1"), {usd(1)}},
      {"empty lines between rows",
       "h\n\n" + row("USD", "1") + "\n\r\n\n" + row("EUR", "2"),
       {usd(1), eur(2)}},
      // A lone carriage return does not end a line, so this row is part of the header...
      {"CR inside the header", "h\r" + row("USD", "1") + "\n", {}},
      // ...and where it ends up in the rate field, trimming takes it away, as it does a
      // second carriage return before the line feed.
      {"CR at the end without LF", "h\n" + row("USD", "1\r"), {usd(1)}},
      {"two CRs before LF", "h\n" + row("USD", "1\r\r\n"), {usd(1)}},
      {"CR in the code field", "h\n" + row("USD\r", "1") + "\n", {usd(1)}},
  };
  for (const auto& [label, text, rows] : cases) EXPECT_EQ(parse_rate_sheet(text), rows) << label;
}

TEST(ParseRateSheet, RateIsField13OfAtLeast14) {
  EXPECT_THAT(parse_rate_sheet(sheet({"USD,1,2,3,4,5,6,7,8,9,10,11,12,13"})), ElementsAre(usd(13)));
  EXPECT_THAT(parse_rate_sheet(sheet({"USD,1,2,3,4,5,6,7,8,9,10,11,12"})), IsEmpty());
  EXPECT_THAT(parse_rate_sheet(sheet({"USD,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,,,"})),
              ElementsAre(usd(13)));
  EXPECT_THAT(parse_rate_sheet(sheet({"USD,,,,,,,,,,,,,13,"})), ElementsAre(usd(13)));
  EXPECT_THAT(parse_rate_sheet(sheet({"USD", "", "USD,,,,,,,,,,,,"})), IsEmpty());
}

TEST(ParseRateSheet, RateFieldsThatRead) {
  // A hex escape followed by a hex digit needs two adjacent literals, which clang-format would
  // put on lines of their own.
  // clang-format off
  const struct {
    std::string_view field;
    double rate;
  } cases[] = {
      {"32.105", 32.105}, {" 32.105 ", 32.105}, {"\t32.105\t", 32.105},
      {"\xE3\x80\x80" "32.105\xC2\xA0", 32.105}, {"0", 0.0}, {"-1.5", -1.5},
      {"1e2", 100.0}, {".5", 0.5}, {"7.", 7.0}, {"INF", INF}, {"-inf", -INF},
  };
  // clang-format on
  for (const auto& [field, rate] : cases) {
    EXPECT_THAT(parse_rate_sheet(sheet({row("USD", field)})), ElementsAre(usd(rate)))
        << '"' << field << '"';
  }
  for (const std::string_view field : {"NaN", "nan"}) {
    const std::vector<RateRow> rows = parse_rate_sheet(sheet({row("USD", field)}));
    ASSERT_EQ(rows.size(), 1u) << field;
    EXPECT_TRUE(std::isnan(rows[0].rate)) << field;
  }
}

TEST(ParseRateSheet, RateFieldsThatDoNotReadSkipTheLine) {
  // The last is two adjacent literals (a hex escape, then a hex digit), which clang-format
  // would put on lines of their own.
  // clang-format off
  const std::string_view fields[] = {"", " ", ".", "-", "32.1 5", "0x20", "nan(1)", "32.105x",
                                     "\xEF\xBB\xBF" "1"};  // NOLINT(bugprone-suspicious-missing-comma)
  // clang-format on
  for (const std::string_view field : fields) {
    EXPECT_THAT(parse_rate_sheet(sheet({row("USD", field), row("EUR", "2")})), ElementsAre(eur(2)))
        << '"' << field << '"';
  }
}

TEST(ParseRateSheet, CodeMustMatchExactlyAfterTrimming) {
  for (const std::string_view code : {" USD ", "\tUSD\t", "\xE3\x80\x80USD", "USD\xC2\xA0"}) {
    EXPECT_THAT(parse_rate_sheet(sheet({row(code, "1")})), ElementsAre(usd(1)))
        << '"' << code << '"';
  }
  for (const std::string_view code :
       {"usd", "Usd", "US D", "USDX", "US", "\xEF\xBB\xBFUSD", "USD\xE2\x80\x8B", "XXX", ""}) {
    EXPECT_THAT(parse_rate_sheet(sheet({row(code, "1")})), IsEmpty()) << '"' << code << '"';
  }
}

TEST(ParseRateSheet, OrdersByCurrencyKeepingDuplicatesInSheetOrder) {
  EXPECT_THAT(parse_rate_sheet(sheet({row("EUR", "1"), row("JPY", "2"), row("USD", "3"),
                                      row("EUR", "4"), row("USD", "5"), row("JPY", "6")})),
              ElementsAre(usd(3), usd(5), jpy(2), jpy(6), eur(1), eur(4)));
}

}  // namespace
