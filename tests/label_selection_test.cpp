// Selecting within a label: what a press, a drag, a double click and the keys do to the
// selection, and what a copy takes of the text.

#include "ui/label_selection.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ui::LabelInput;
using ui::Selection;
using ui::SelectionStep;

// Two distinct ids, so a row can give the selection to a label other than the one being stepped.
constexpr ui::ControlId LABEL = 7, OTHER = 8;
constexpr std::size_t LENGTH = 10;

// What a frame does besides changing the selection.
enum class Effect { none, capture, release, copy };

// Each row is one frame: a single call of step_selection turns `before` and `input` into `after`
// and at most one effect.
TEST(StepSelection, PointerAndKeysOnALabelOfTenCharacters) {
  struct Case {
    const char* name;
    Selection before;
    LabelInput input;
    // A selection written without its fourth value is not being dragged, so the release row also
    // checks that `dragging` is cleared.
    Selection after;
    Effect effect;
  };
  // The frame in which the button goes down reports both `pressed` and `held`.
  constexpr LabelInput PRESS_AT_3{.hovered = true, .pressed = true, .held = true, .pointer_at = 3};
  // `pressed` is set here too, so the double click has to win over the plain press, which would
  // capture the pointer and start a drag.
  constexpr LabelInput DOUBLE_CLICK{
      .hovered = true, .pressed = true, .double_clicked = true, .held = true};
  // Some rows pin down more than their names say. On release the pointer is at 9 but the end stays
  // at 7, so that frame no longer moves it. The cut row brings the end from 12 down to 10 and
  // leaves the anchor at 4. Keys act only on a label that already holds the selection, even an
  // empty one.
  const Case cases[] = {
      {"a press starts a drag", {}, PRESS_AT_3, {LABEL, 3, 3, true}, Effect::capture},
      {"a drag moves the end",
       {LABEL, 3, 3, true},
       {.held = true, .pointer_at = 7},
       {LABEL, 3, 7, true},
       Effect::none},
      {"a drag back past the anchor",
       {LABEL, 3, 7, true},
       {.held = true, .pointer_at = 1},
       {LABEL, 3, 1, true},
       Effect::none},
      {"the release ends the drag",
       {LABEL, 3, 7, true},
       {.pointer_at = 9},
       {LABEL, 3, 7},
       Effect::release},
      {"a double click selects all", {LABEL, 3, 3}, DOUBLE_CLICK, {LABEL, 0, LENGTH}, Effect::none},
      {"a press elsewhere drops it", {LABEL, 3, 7}, {.pressed = true}, {}, Effect::none},
      {"a secondary press too", {LABEL, 3, 7}, {.other_pressed = true}, {}, Effect::none},
      {"another label's stays", {OTHER, 1, 2}, {.pressed = true}, {OTHER, 1, 2}, Effect::none},
      {"Ctrl+A selects all", {LABEL, 3, 7}, {.select_all = true}, {LABEL, 0, LENGTH}, Effect::none},
      {"Ctrl+A of a field being edited",
       {LABEL, 3, 7},
       {.keys_elsewhere = true, .select_all = true},
       {LABEL, 3, 7},
       Effect::none},
      {"Ctrl+C copies", {LABEL, 3, 7}, {.copy = true}, {LABEL, 3, 7}, Effect::copy},
      {"Ctrl+C of nothing", {LABEL, 3, 3}, {.copy = true}, {LABEL, 3, 3}, Effect::none},
      {"Ctrl+C of a field being edited",
       {LABEL, 3, 7},
       {.keys_elsewhere = true, .copy = true},
       {LABEL, 3, 7},
       Effect::none},
      {"Ctrl+A, Ctrl+C with no selection",
       {},
       {.select_all = true, .copy = true},
       {},
       Effect::none},
      {"a shorter text cuts it", {LABEL, 4, 12}, {}, {LABEL, 4, LENGTH}, Effect::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stepped label is LABEL in every row, so the row with OTHER shows that a press outside
    // leaves a selection held elsewhere alone.
    const SelectionStep step = ui::step_selection(c.before, LABEL, LENGTH, c.input);
    EXPECT_EQ(step.selection.id, c.after.id);
    EXPECT_EQ(step.selection.anchor, c.after.anchor);
    EXPECT_EQ(step.selection.end, c.after.end);
    EXPECT_EQ(step.selection.dragging, c.after.dragging);
    // All three flags are compared in both directions, so an effect that a row does not expect
    // fails it as well.
    EXPECT_EQ(step.capture, c.effect == Effect::capture);
    EXPECT_EQ(step.release, c.effect == Effect::release);
    EXPECT_EQ(step.copy, c.effect == Effect::copy);
  }
}

// Byte offsets of each character of `text` and then its size, as the layer lays a text out.
std::vector<std::size_t> offsets(std::string_view text) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character; any other byte starts one. The seven
    // three-byte characters of "載入失敗：逾時" give 0, 3, 6 and so on up to 18.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) at.push_back(i);
  }
  // The closing size gives a selection that reaches the end of the text an offset to stop at. An
  // empty text yields just {0}.
  at.push_back(text.size());
  return at;
}

TEST(SelectedText, TheCharactersBetweenAnchorAndEndEitherWayRound) {
  struct Case {
    std::string_view text;
    std::size_t anchor, end;
    std::string_view expected;
  };
  // Anchor and end count characters, not bytes: 2 to 4 in the Chinese text is bytes 6 to 12.
  // Taking the end as a length would turn 4, 9 into "3,150.00".
  const Case cases[] = {
      {"NT$ 3,150.00", 0, 12, "NT$ 3,150.00"},
      {"NT$ 3,150.00", 0, 3, "NT$"},
      {"NT$ 3,150.00", 4, 9, "3,150"},  // starts inside: the end is no length
      {"NT$ 3,150.00", 9, 4, "3,150"},
      {"NT$ 3,150.00", 10, 12, "00"},
      {"NT$ 3,150.00", 5, 5, ""},
      {"載入失敗：逾時", 2, 4, "失敗"},
      {"載入失敗：逾時", 5, 7, "逾時"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.anchor) + ".." +
                 std::to_string(c.end));
    EXPECT_EQ(ui::selected_text(c.text, offsets(c.text), {LABEL, c.anchor, c.end, false}),
              c.expected);
  }
}

TEST(NearestEdge, TheClosestDrawnEdgeToThePointer) {
  const std::vector<float> edges{0, 10, 20, 30, 40};
  struct Case {
    float x;
    // Both bounds are inclusive indexes into `edges`: with 0 and 4, a pointer at 99 gets edge 4.
    std::size_t first, last, expected;
  };
  // For 14 the distances are 4 to edge 1 and 6 to edge 2. With 1 to 3 drawn, 99 gives 3 although
  // edge 4 lies closer.
  const Case cases[] = {
      {14, 0, 4, 1}, {16, 0, 4, 2}, {15, 0, 4, 1},  // halfway: the first of the two
      {-5, 0, 4, 0}, {99, 0, 4, 4}, {0, 2, 3, 2},   // outside: the end nearest
      {99, 1, 3, 3},                                // only drawn edges count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(ui::nearest_edge(edges, c.first, c.last, c.x), c.expected);
  }
}

TEST(Highlighted, TheSelectionCutToTheCharactersDrawn) {
  // The anchor lies after the end here, so the range must be put in order, 2 to 9, before it is
  // cut to 4 to 8.
  const ui::CharacterRange cut = ui::highlighted({LABEL, 9, 2, false}, 4, 8);
  EXPECT_EQ(cut.lo, 4u);
  EXPECT_EQ(cut.hi, 8u);
  const ui::CharacterRange hidden = ui::highlighted({LABEL, 0, 3, false}, 4, 8);
  // Only emptiness is checked; where the empty range lies is left open.
  EXPECT_EQ(hidden.lo, hidden.hi) << "a selection in the cut part shows nothing";
}

}  // namespace
