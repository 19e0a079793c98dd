#include "view/status_bar.h"

#include <array>
#include <cstddef>
#include <string>

#include "rates/fetch_worker.h"

namespace view {
namespace {

constexpr float STATUS_SIZE = 11.0f;
constexpr float REFRESH_SIZE = 13.0f;

// One line whatever its length: a long failure reason stops short of the refresh button and
// shows whole on hover; it can be selected and copied.
ui::LabelStyle status_style(ui::Color colour) {
  return {.size = STATUS_SIZE, .color = colour, .selectable = true, .fit = ui::Fit::clip};
}

// Printable ASCII, in which the HTTP client writes a failure's details.
constexpr auto PRINTABLE_ASCII = [] {
  std::array<char, 0x7F - 0x20> chars{};
  for (std::size_t i = 0; i < chars.size(); ++i) chars[i] = static_cast<char>(0x20 + i);
  return chars;
}();

std::string concat(std::string_view a, std::string_view b) {
  std::string text;
  text.reserve(a.size() + b.size());
  text += a;
  text += b;
  return text;
}

}  // namespace

void draw_status_bar(ui::Context& ctx, app::RateApp& app, ui::Color red, ui::Color muted) {
  // Whichever outcome arrives shows in the frame that takes it in, with no font rebuild first.
  for (std::string_view text :
       {LOADING_TEXT, UPDATED_PREFIX, FAILURE_PREFIX, rates::EMPTY_SHEET_REASON,
        std::string_view(PRINTABLE_ASCII.data(), PRINTABLE_ASCII.size())})
    ctx.expect_text(text, status_style(muted));
  if (app.error) {
    ctx.label(concat(FAILURE_PREFIX, *app.error), status_style(red), "status");
  } else if (app.loading) {
    ctx.label(LOADING_TEXT, status_style(muted), "status");
  } else if (app.snapshot) {
    ctx.label(concat(UPDATED_PREFIX, app.snapshot->updated), status_style(muted), "status");
  }
  ctx.accessible("status", {.status = true});
  ctx.right_to_left([&] { draw_refresh_button(ctx, app); });
}

void draw_refresh_button(ui::Context& ctx, app::RateApp& app) {
  if (ctx.button("refresh", REFRESH_LABEL,
                 {.text_size = REFRESH_SIZE, .strong = true, .enabled = !app.loading})) {
    app::start_fetch(app);
  }
}

}  // namespace view
