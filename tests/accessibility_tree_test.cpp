// What a screen reader is shown of the window, independent of the platform: the snapshot of
// the real window's frames (roles, names, states, relations), the difference between two
// snapshots, and the text edits and other actions a screen reader sends back as the next frame
// applies them.
#include "ui/accessibility_tree.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/rate_app.h"
#include "app/update.h"
#include "rates/currencies.h"
#include "support/printers.h"
#include "ui/headless.h"

using namespace ui;

namespace {

using Kind = AccessAction::Kind;

// 31.5 is exact in binary, so the USD results below come out to the cent: 100 × 31.5 = 3150. There
// is no GBP row, which the test of dropped actions relies on.
const rates::RateSnapshot RATES{
    {{"USD", "美元", 31.5}, {"JPY", "日幣", 0.2115}, {"EUR", "歐元", 35.12346}},
    "2024-02-29 23:59:59"};

// The real window, with rates loaded, drawn headless; its snapshot after each frame.
class WindowTree : public testing::Test {
 protected:
  // The amounts are filled in before the first draw because draw_currency_row enters "0" for a
  // code it does not find, and the tests count on "100".
  WindowTree() {
    for (const rates::Currency& currency : rates::CURRENCIES)
      app_.amounts.emplace(currency.code, "100");
    app_.snapshot = RATES;
    headless_.settle([this](Context& ctx) { app_.update(ctx); });
  }
  // Draws one frame, in which actions queued with act() take effect, then reads the widgets of
  // that frame. last_output_ is overwritten each time, so a test must look at it before it calls
  // frame() again.
  AccessibleSnapshot frame() {
    last_output_ = headless_.frame(app_);
    return build_snapshot(headless_.widgets(), {.title = "t"});
  }
  // A missing id fails the test but lets it run on with an empty node, so the other checks still
  // report. The reference points into `tree` and dies when that snapshot is destroyed or assigned
  // anew.
  const AccessibleNode& node(const AccessibleSnapshot& tree, std::string_view id) {
    const AccessibleNode* found = tree.find(id);
    if (found == nullptr) ADD_FAILURE() << "no node " << id;
    static const AccessibleNode none;
    return found != nullptr ? *found : none;
  }

  app::RateApp app_;
  Headless headless_;
  FrameOutput last_output_;
};

TEST_F(WindowTree, EveryWidgetIsOneNodeWithItsRoleNameAndStates) {
  const AccessibleSnapshot tree = frame();
  std::set<std::string> ids;
  // insert().second is false for an id already in the set, so two widgets sharing an id fail here
  // by name.
  for (const AccessibleNode& n : tree.nodes) EXPECT_TRUE(ids.insert(n.id).second) << n.id;

  struct Row {
    const char* id;
    AccessibleRole role;
    std::string name;
    std::string text;
  };
  // The heading of a row joins name and code with the two spaces of NAME_CODE_GAP, while the field
  // and the button use the single space of row_name.
  const Row rows[] = {
      {"heading", AccessibleRole::heading, std::string(app::HEADING_TEXT),
       std::string(app::HEADING_TEXT)},
      {"USD/name", AccessibleRole::label, "美元  USD", "美元  USD"},
      {"USD/rate", AccessibleRole::label, "31.5000", "31.5000"},
      {"USD/amount", AccessibleRole::entry, "美元 USD 金額", "100"},
      {"USD/result", AccessibleRole::label, "NT$ 3,150.00", "NT$ 3,150.00"},
      {"USD/copy", AccessibleRole::push_button, "複製 美元 USD 結果", ""},
      {"JPY/amount", AccessibleRole::entry, "日幣 JPY 金額", "100"},
      {"status", AccessibleRole::status_bar, "最後更新：2024-02-29 23:59:59", ""},
      {"refresh", AccessibleRole::push_button, "重新整理", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const AccessibleNode& n = node(tree, row.id);
    EXPECT_EQ(n.role, row.role);
    if (row.role != AccessibleRole::status_bar) {
      EXPECT_EQ(n.name, row.name);
    }
    // An empty `text` in the table means "not compared", not "must be empty".
    if (!row.text.empty()) {
      EXPECT_EQ(n.text, row.text);
    }
    EXPECT_GT(n.rect.width, 0);
    EXPECT_GT(n.rect.height, 0);
  }
  EXPECT_TRUE(node(tree, "status").name.ends_with("2024-02-29 23:59:59"));

  const AccessibleNode& field = node(tree, "USD/amount");
  // Compared as a whole, so a state that is set but not listed here fails too.
  EXPECT_EQ(field.states, (AccessibleStates{.enabled = true,
                                            .focusable = true,
                                            .focused = false,
                                            .editable = true,
                                            .single_line = true}));
  // draw_currency_row gives the plain ids "name" and "result"; in the snapshot they must carry
  // their row's prefix, or the rows could not be told apart.
  EXPECT_EQ(field.relations,
            (std::vector<WidgetRelation>{{Relation::labelled_by, "USD/name"},
                                         {Relation::controller_for, "USD/result"}}));
  EXPECT_TRUE(node(tree, "refresh").states.focusable);
  // The result can be selected with the mouse, yet it is no stop for the keyboard focus.
  EXPECT_FALSE(node(tree, "USD/result").states.focusable);
  EXPECT_EQ(node(tree, "subtitle").role, AccessibleRole::label);
}

// With no text left parse_amount gives none, so convert_amount gives none as well: the result
// falls back to "NT$ --" and the copy button has nothing to copy.
TEST_F(WindowTree, AnEmptyFieldHoldsNoTextAndItsCopyButtonIsInsensitive) {
  headless_.act({.kind = Kind::set_text, .id = "USD/amount", .text = ""});
  const AccessibleSnapshot tree = frame();
  EXPECT_EQ(node(tree, "USD/amount").text, "");
  EXPECT_EQ(node(tree, "USD/result").name, "NT$ --");
  EXPECT_EQ(node(tree, "USD/copy").states, (AccessibleStates{.enabled = false}));
}

TEST_F(WindowTree, ACutStatusLineHasItsWholeTextAsItsDescription) {
  // The error is tested before the snapshot in draw_status_bar, so the failure shows although
  // rates are loaded. 300 characters are more than the line can hold, and its style clips them.
  app_.error = std::string(300, 'x');
  AccessibleSnapshot tree = frame();
  tree = frame();
  EXPECT_EQ(node(tree, "status").name, "載入失敗：" + std::string(300, 'x'));
  EXPECT_EQ(node(tree, "status").description, node(tree, "status").name);
  EXPECT_EQ(node(tree, "heading").description, "");
}

// The click copies in the frame that takes it in, but the row decides on its confirmation before
// it draws the button, so the new label appears one frame later. That second frame must come
// within COPY_CONFIRM_DURATION of the press, by the real clock.
TEST_F(WindowTree, APressIsAClickAndTheButtonSaysItCopied) {
  headless_.act({.kind = Kind::press, .id = "USD/copy"});
  frame();
  EXPECT_EQ(last_output_.copy_text, "3150.00");
  EXPECT_EQ(node(frame(), "USD/copy").name, "已複製 美元 USD 結果");
}

TEST_F(WindowTree, TextEditsConvertInTheSameFrame) {
  struct Case {
    AccessAction action;
    std::string text, result;
  };
  // The cases build on each other and must stay in this order: "2" gives 2 × 31.5 = 63.00, a "5"
  // inserted after it makes "25" and 787.50, and deleting the character from 0 up to 1 leaves "5"
  // and 157.50.
  const Case cases[] = {
      {{.kind = Kind::set_text, .id = "USD/amount", .text = "2"}, "2", "NT$ 63.00"},
      {{.kind = Kind::insert_text, .id = "USD/amount", .text = "5", .start = 1},
       "25",
       "NT$ 787.50"},
      {{.kind = Kind::delete_text, .id = "USD/amount", .start = 0, .end = 1}, "5", "NT$ 157.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    headless_.act(c.action);
    const AccessibleSnapshot tree = frame();
    EXPECT_EQ(node(tree, "USD/amount").text, c.text);
    EXPECT_EQ(node(tree, "USD/result").name, c.result);
    // The edit has to reach the app's own map, since the row converts from that text and not from
    // the widget.
    EXPECT_EQ(app_.amounts.at("USD"), c.text);
  }
}

TEST_F(WindowTree, AnEditOfTheFieldBeingEditedReplacesWhatItShows) {
  // Focus is taken in a frame of its own, so the field is already being edited when set_text
  // arrives. Had the typed digit been added to the new text instead of replacing it, the field
  // would hold both "3" and "1".
  headless_.act({.kind = Kind::grab_focus, .id = "USD/amount"});
  frame();
  headless_.act({.kind = Kind::set_text, .id = "USD/amount", .text = "3"});
  frame();
  headless_.type_text("1");  // typed over the whole text, which a focused field selects
  const AccessibleSnapshot tree = frame();
  EXPECT_EQ(node(tree, "USD/amount").text, "1");
  EXPECT_TRUE(node(tree, "USD/amount").states.focused);
}

// JPY comes before EUR in RATES, so the stop after the JPY copy button is the amount field of the
// next row. The button can take focus because 100 times a known rate is an amount to copy.
TEST_F(WindowTree, FocusAskedForMovesTheKeyboardFocusAndTabGoesOnFromThere) {
  headless_.act({.kind = Kind::grab_focus, .id = "JPY/copy"});
  AccessibleSnapshot tree = frame();
  EXPECT_TRUE(node(tree, "JPY/copy").states.focused);
  headless_.press_key(Key::tab);
  tree = frame();
  EXPECT_FALSE(node(tree, "JPY/copy").states.focused);
  EXPECT_TRUE(node(tree, "EUR/amount").states.focused);
}

// One action names a row that is not drawn, the other sends text to a button that is drawn but
// holds none. Comparing with one more frame also catches an effect that comes late.
TEST_F(WindowTree, ActionsForWidgetsNotDrawnAreDropped) {
  headless_.act({.kind = Kind::press, .id = "GBP/copy"});
  headless_.act({.kind = Kind::set_text, .id = "USD/copy", .text = "9"});
  const AccessibleSnapshot before = frame();
  EXPECT_EQ(last_output_.copy_text, std::nullopt);
  EXPECT_TRUE(diff(before, frame()).empty());
}

// ---- the difference between two snapshots ----

AccessibleSnapshot two_nodes() {
  // The base for the cases below, each of which changes one thing in a copy of it. The edits pick
  // values that differ from these, such as 11 for the origin's 10 and 21 for the top edge at 20.
  AccessibleSnapshot s;
  s.window = {.title = "w", .active = true, .origin = {10, 20}, .size = {620, 360}};
  s.nodes.push_back(
      {.id = "a", .role = AccessibleRole::label, .name = "A", .text = "A", .rect = {1, 1, 10, 10}});
  s.nodes.push_back({.id = "b",
                     .role = AccessibleRole::push_button,
                     .name = "B",
                     .states = {.focusable = true},
                     .rect = {1, 20, 10, 10}});
  return s;
}

// Fields left out of `expected` are empty or false, so each case also proves that its edit is
// reported under no other heading.
TEST(SnapshotDiff, SaysWhatChangedByNodeIdAndNothingWhenNothingDid) {
  using Edit = void (*)(AccessibleSnapshot&);
  struct Case {
    const char* what;
    Edit edit;
    SnapshotDiff expected;
  };
  // A changed role counts as a removal and a creation under the same id, while swapped nodes are
  // reported as a new order and not as moved. A new pixel scale is reported as a moved window,
  // because positions in pixels change with it.
  const Case cases[] = {
      {"nothing", [](AccessibleSnapshot&) {}, {}},
      {"created",
       [](AccessibleSnapshot& s) { s.nodes.push_back({.id = "c"}); },
       {.created = {"c"}}},
      {"removed",
       [](AccessibleSnapshot& s) { s.nodes.erase(s.nodes.begin()); },
       {.removed = {"a"}}},
      {"renamed and its text",
       [](AccessibleSnapshot& s) { s.nodes[0].name = s.nodes[0].text = "Z"; },
       {.renamed = {"a"}, .text_changed = {"a"}}},
      {"described",
       [](AccessibleSnapshot& s) { s.nodes[0].description = "whole"; },
       {.described = {"a"}}},
      {"focused",
       [](AccessibleSnapshot& s) { s.nodes[1].states.focused = true; },
       {.restated = {"b"}}},
      {"related",
       [](AccessibleSnapshot& s) {
         s.nodes[1].relations = {{Relation::labelled_by, "a"}};
       },
       {.relations_changed = {"b"}}},
      {"moved", [](AccessibleSnapshot& s) { s.nodes[1].rect.y = 21; }, {.moved = {"b"}}},
      {"reordered",
       [](AccessibleSnapshot& s) { std::swap(s.nodes[0], s.nodes[1]); },
       {.reordered = true}},
      {"role changed: made anew",
       [](AccessibleSnapshot& s) { s.nodes[0].role = AccessibleRole::status_bar; },
       {.created = {"a"}, .removed = {"a"}}},
      {"window title",
       [](AccessibleSnapshot& s) { s.window.title = "v"; },
       {.window_renamed = true}},
      {"window inactive",
       [](AccessibleSnapshot& s) { s.window.active = false; },
       {.window_restated = true}},
      {"window moved",
       [](AccessibleSnapshot& s) { s.window.origin.x = 11; },
       {.window_moved = true}},
      {"rescaled",
       [](AccessibleSnapshot& s) { s.window.pixels_per_point = 2; },
       {.window_moved = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccessibleSnapshot after = two_nodes();
    c.edit(after);
    // The older snapshot goes first: "c" is created because the second one alone has it.
    const SnapshotDiff d = diff(two_nodes(), after);
    EXPECT_EQ(d.created, c.expected.created);
    EXPECT_EQ(d.removed, c.expected.removed);
    EXPECT_EQ(d.renamed, c.expected.renamed);
    EXPECT_EQ(d.described, c.expected.described);
    EXPECT_EQ(d.text_changed, c.expected.text_changed);
    EXPECT_EQ(d.restated, c.expected.restated);
    EXPECT_EQ(d.relations_changed, c.expected.relations_changed);
    EXPECT_EQ(d.moved, c.expected.moved);
    EXPECT_EQ(d.reordered, c.expected.reordered);
    EXPECT_EQ(d.window_renamed, c.expected.window_renamed);
    EXPECT_EQ(d.window_restated, c.expected.window_restated);
    EXPECT_EQ(d.window_moved, c.expected.window_moved);
    // empty() has to take in each kind of change, so it may be true for the unedited case alone.
    // The case is found by its `what` text, which must therefore stay "nothing".
    EXPECT_EQ(d.empty(), std::string_view(c.what) == "nothing");
  }
}

// Built without the fixture, which has rates loaded before its first frame. The ids must be the
// same before and after the rates arrive, so that the rows change in place.
TEST(SnapshotDiff, ThePlaceholderRowsTurningIntoRatesAreRenamedNotRemade) {
  app::RateApp app;
  app.amounts.emplace("USD", "100");
  Headless headless;
  // Holds the app by reference, so the second settle draws the snapshot assigned in between.
  const auto draw = [&app](Context& ctx) { app.update(ctx); };
  headless.settle(draw);
  const AccessibleSnapshot placeholders = build_snapshot(headless.widgets(), {});
  app.snapshot = RATES;
  headless.settle(draw);
  const SnapshotDiff d = diff(placeholders, build_snapshot(headless.widgets(), {}));
  // Without an error, a download or a snapshot, draw_status_bar draws no status label; the update
  // time is the first text it has to show.
  EXPECT_EQ(d.created, std::vector<std::string>{"status"});
  EXPECT_TRUE(d.removed.empty());
  EXPECT_NE(std::find(d.renamed.begin(), d.renamed.end(), "USD/rate"), d.renamed.end());
  // 100 × 31.5 gives the button something to copy, so its state goes from disabled to enabled.
  EXPECT_NE(std::find(d.restated.begin(), d.restated.end(), "USD/copy"), d.restated.end());
}

// ---- text edits in characters ----

TEST(ApplyTextEdit, CountsCharactersNotBytesAndClampsOffsets) {
  struct Case {
    std::string text;
    AccessAction edit;
    std::string expected;
  };
  // Each ideograph takes three bytes, so inserting at 1 in "金額" means after byte 3. Offsets past
  // the end are cut to the length: 9 appends and 99 deletes to the end. A range whose end lies
  // before its start deletes nothing, and an action that is no text edit leaves the text alone.
  const Case cases[] = {
      {"12", {.kind = Kind::set_text, .text = "金額"}, "金額"},
      {"金額", {.kind = Kind::insert_text, .text = "1", .start = 1}, "金1額"},
      {"金額", {.kind = Kind::insert_text, .text = "1", .start = 9}, "金額1"},
      {"金1額", {.kind = Kind::delete_text, .start = 1, .end = 2}, "金額"},
      {"金額", {.kind = Kind::delete_text, .start = 1, .end = 99}, "金"},
      {"金額", {.kind = Kind::delete_text, .start = 2, .end = 1}, "金額"},
      {"12", {.kind = Kind::press}, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " -> " + c.expected);
    EXPECT_EQ(apply_text_edit(c.text, c.edit), c.expected);
  }
  // Four ASCII characters and two ideographs: 6 characters in 10 bytes. The end offset is
  // exclusive, so 4 to 5 is one character, and an end of 99 is cut to the length.
  EXPECT_EQ(utf8_length("NT$ 金額"), 6u);
  EXPECT_EQ(utf8_substring("NT$ 金額", 4, 5), "金");
  EXPECT_EQ(utf8_substring("NT$", 2, 99), "$");
}

}  // namespace
