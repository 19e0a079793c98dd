#include "view/status_bar.h"

#include <string>

namespace view {
namespace {

constexpr float STATUS_SIZE = 11.0f;
constexpr float REFRESH_SIZE = 13.0f;

// One line whatever its length: a long failure reason stops short of the refresh button and
// shows whole on hover; it can be selected and copied.
ui::TextStyle status_style(ui::Color colour) {
  return {.size = STATUS_SIZE, .color = colour, .selectable = true, .fit = ui::Fit::clip};
}

std::string concat(std::string_view a, std::string_view b) {
  std::string text;
  text.reserve(a.size() + b.size());
  text += a;
  text += b;
  return text;
}

}  // namespace

void draw_status_bar(ui::Context& ctx, app::RateApp& app, ui::Color red, ui::Color muted) {
  if (app.error) {
    ctx.label(concat(FAILURE_PREFIX, *app.error), status_style(red), "status");
  } else if (app.loading) {
    ctx.label(LOADING_TEXT, status_style(muted), "status");
  } else if (app.snapshot) {
    ctx.label(concat(UPDATED_PREFIX, app.snapshot->updated), status_style(muted), "status");
  }
  ctx.right_to_left([&] { draw_refresh_button(ctx, app); });
}

void draw_refresh_button(ui::Context& ctx, app::RateApp& app) {
  if (ctx.button("refresh", REFRESH_LABEL,
                 {.text_size = REFRESH_SIZE, .strong = true, .enabled = !app.loading})) {
    app::start_fetch(app);
  }
}

}  // namespace view
