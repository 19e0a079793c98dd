#include "view/status_bar.h"

#include <charconv>
#include <cmath>

#include "app/rate_app.h"

namespace {

constexpr float RATE_CELL_WIDTH = 110.0f;
constexpr float NAME_SIZE = 14.0f;
constexpr float RATE_SIZE = 12.0f;
constexpr float STATUS_SIZE = 11.0f;
constexpr float REFRESH_SIZE = 13.0f;

// Sign, up to 309 integer digits, the point and four decimals.
constexpr std::size_t MAX_RATE_TEXT = 320;

std::string concat(std::string_view a, std::string_view b) {
  std::string text;
  text.reserve(a.size() + b.size());
  text += a;
  text += b;
  return text;
}

}  // namespace

std::string format_rate(double rate) {
  if (std::isnan(rate)) return std::string(UNKNOWN_RATE_TEXT);
  char buffer[MAX_RATE_TEXT];
  // Infinities come out as "inf" and "-inf".
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed, 4);
  return std::string(buffer, written.ptr);
}

void draw_rate_cell(ui::Context& ctx, std::string_view name, std::string_view code, double rate,
                    ui::Color ink, ui::Color teal) {
  ctx.column(RATE_CELL_WIDTH, [&] {
    std::string heading = concat(name, NAME_CODE_GAP);
    heading += code;
    ctx.label(heading, {.size = NAME_SIZE, .color = ink, .strong = true}, "name");
    ctx.label(format_rate(rate), {.size = RATE_SIZE, .color = teal, .monospace = true}, "rate");
  });
}

void draw_status_bar(ui::Context& ctx, RateApp& app, ui::Color red, ui::Color muted) {
  if (app.error) {
    ctx.label(concat(FAILURE_PREFIX, *app.error), {.size = STATUS_SIZE, .color = red}, "status");
  } else if (app.loading) {
    ctx.label(LOADING_TEXT, {.size = STATUS_SIZE, .color = muted}, "status");
  } else if (app.snapshot) {
    ctx.label(concat(UPDATED_PREFIX, app.snapshot->updated), {.size = STATUS_SIZE, .color = muted},
              "status");
  }
  ctx.right_to_left([&] { draw_refresh_button(ctx, app); });
}

void draw_refresh_button(ui::Context& ctx, RateApp& app) {
  if (ctx.button("refresh", REFRESH_LABEL,
                 {.text_size = REFRESH_SIZE, .strong = true, .enabled = !app.loading})) {
    start_fetch(app);
  }
}
