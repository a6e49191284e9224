// The window's decisions that need no window: keys, tab order, timer periods, operator label,
// and what screen readers are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/resolver_label.h"
#include "app/timer_rules.h"
#include "app/window_description.h"
#include "tests/native/fakes.h"

namespace {

// The three flags after the virtual key are read by position: shiftTab sets the first and the
// Ctrl+Tab row sets the second. Any key or modifier combination not listed comes back as PassOn.
TEST(DecideKey, TakesOnlyTabEscAndEnter) {
  struct Case {
    KeyPress key;
    int focused;
    bool listOpen;
    KeyAction action;
  };
  const KeyPress tab{kVkTab, false, false, false}, shiftTab{kVkTab, true, false, false};
  const KeyPress esc{kVkEscape, false, false, false}, enter{kVkReturn, false, false, false};
  // Escape closes an open list before it closes the window. Enter only reaches the multi-line
  // output box, where it adds a line.
  const Case cases[] = {
      {tab, 编辑框1, false, KeyAction::FocusNext},
      {tab, 编辑框2, false, KeyAction::FocusNext},  // no tab character in the output box
      {shiftTab, 编辑框2, false, KeyAction::FocusPrevious},
      {{kVkTab, false, true, false}, 编辑框2, false, KeyAction::PassOn},  // Ctrl+Tab
      {esc, 编辑框2, false, KeyAction::CloseWindow},
      {esc, 按钮1, false, KeyAction::CloseWindow},
      {esc, 组合框1, true, KeyAction::CloseList},
      {{kVkEscape, true, false, false}, 编辑框1, false, KeyAction::PassOn},
      {enter, 编辑框2, false, KeyAction::PassOn},  // a new line
      {enter, 编辑框1, false, KeyAction::Swallow},  // no default button: no lookup
      {enter, 按钮1, false, KeyAction::Swallow},
      {enter, 组合框2, false, KeyAction::Swallow},
      {{' ', false, false, false}, 按钮1, false, KeyAction::PassOn},  // Space clicks the button
      {{'A', false, false, false}, 编辑框1, false, KeyAction::PassOn},
  };
  for (const Case& c : cases) {
    // focused is a plain int, so ids that belong to no control can be passed in.
    EXPECT_EQ(DecideKey(c.key, c.focused, c.listOpen), c.action)
        << "key " << c.key.virtualKey << " on " << c.focused;
  }
}

// The last array entry repeats the first, so the final pair checks the wrap-around. Every pair is
// also checked backwards.
TEST(NextInTabOrder, CyclesBothWaysThroughTheMainWindow) {
  const ControlId forward[] = {编辑框1, 组合框1, 按钮1, 编辑框2, 组合框2, 编辑框1};
  for (size_t i = 0; i + 1 < std::size(forward); ++i) {
    EXPECT_EQ(NextInTabOrder(kMainWindow.controls, forward[i], true), forward[i + 1]);
    EXPECT_EQ(NextInTabOrder(kMainWindow.controls, forward[i + 1], false), forward[i]);
  }
  // 0 is no control, so going forward from it lands on the first tab stop.
  EXPECT_EQ(NextInTabOrder(kMainWindow.controls, 0, true), 编辑框1);
  // 标签1 is no tab stop, so going backward from it lands on the last stop, 组合框2.
  EXPECT_EQ(NextInTabOrder(kMainWindow.controls, 标签1, false), 组合框2);
}

// A tabPlace of 0 means the control is no tab stop. The remaining places, sorted, must read 1..n,
// so a gap or a duplicate fails: {1, 2, 2} puts 2 where 3 is expected.
TEST(TabPlaces, NumberTheMainWindowsTabStopsFromOneWithNoPlaceTwice) {
  std::vector<int> places;
  for (const ControlDescription& c : kMainWindow.controls) {
    if (c.tabPlace != 0) places.push_back(c.tabPlace);
  }
  std::sort(places.begin(), places.end());
  for (size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i], static_cast<int>(i) + 1);
}

// A control of the main window, at another tab place.
ControlDescription AtTabPlace(ControlId id, int place) {
  // The id must be a control of the main window, because the pointer is not checked. The copy lets
  // tabPlace change without touching kMainWindow.
  ControlDescription c = *Describe(id);
  c.tabPlace = place;
  return c;
}

// The order comes from tabPlace, not from row position: places 2, 3 and 7 give 组合框1, 编辑框1, 编辑框2. A
// lone stop is its own next in both directions, and a list with no stops gives nullopt.
TEST(NextInTabOrder, FollowsTheTabPlacesWhateverTheRowsOrder) {
  // Rows in another order than their places, a gap between places, and a control that is no tab
  // stop: the order is 组合框1, 编辑框1, 编辑框2.
  const ControlDescription shuffled[] = {AtTabPlace(编辑框2, 7), AtTabPlace(按钮1, 0),
                                         AtTabPlace(编辑框1, 3), AtTabPlace(组合框1, 2)};
  const ControlDescription single[] = {AtTabPlace(按钮1, 4), AtTabPlace(标签1, 0)};
  const ControlDescription none[] = {AtTabPlace(编辑框1, 0), AtTabPlace(标签1, 0)};
  struct Case {
    std::span<const ControlDescription> controls;
    int focused;
    bool forward;
    std::optional<ControlId> next;
  };
  const Case cases[] = {
      {shuffled, 组合框1, true, 编辑框1},  {shuffled, 编辑框1, true, 编辑框2},
      {shuffled, 编辑框2, true, 组合框1},  // round to the first
      {shuffled, 组合框1, false, 编辑框2}, // round to the last
      {shuffled, 编辑框2, false, 编辑框1}, {shuffled, 编辑框1, false, 组合框1},
      {shuffled, 按钮1, true, 组合框1},    // from a control outside the order
      {shuffled, 按钮1, false, 编辑框2},   {shuffled, 999, true, 组合框1},
      {shuffled, 0, false, 编辑框2},       {single, 按钮1, true, 按钮1},
      {single, 按钮1, false, 按钮1},       {single, 标签1, true, 按钮1},
      {none, 编辑框1, true, std::nullopt}, {none, 0, false, std::nullopt},
      {{}, 0, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextInTabOrder(c.controls, c.focused, c.forward), c.next)
        << (c.forward ? "after " : "before ") << c.focused << " among " << c.controls.size();
  }
}

// A negative request is clamped to 0 first, and the timer restarts only when the resulting period
// differs from the current one. So 0 to -3 clamps to 0, which equals the current period, and there
// is no restart.
TEST(ChangePeriod, FollowsTheTimerRules) {
  struct Case {
    int current, requested;
    bool restart;
    int period;
  };
  const Case cases[] = {
      {0, 500, true, 500},   // starts
      {500, 500, false, 500},  // the same period does not restart the count
      {500, 250, true, 250},
      {500, 0, true, 0},     // stops
      {500, -3, true, 0},    // negative is 0
      {0, -3, false, 0},
  };
  for (const Case& c : cases) {
    PeriodChange change = ChangePeriod(c.current, c.requested);
    EXPECT_EQ(change.restart, c.restart) << c.current << " -> " << c.requested;
    EXPECT_EQ(change.period, c.period) << c.current << " -> " << c.requested;
  }
}

// ui.period is the fake's record of the last period set.
TEST(OnWindowCreated, StartsTheTimerAtHalfASecond) {
  FakeControls ui;
  OnWindowCreated(ui);
  EXPECT_EQ(ui.period, 500);
}

// Addresses are compared byte for byte. A blank, a leading zero or an unknown address matches no
// row, and then the label is left as it was.
TEST(OnResolverTimer, NamesTheOperatorOfExactlyTheAddressInTheBox) {
  struct Case {
    const char* box;
    const char* label;  // what 标签1 shows after the tick, starting from "DNS所属运营商"
  };
  const Case cases[] = {
      {"114.114.114.114", "国内公共DNS"},
      {"202.96.134.133", "电信DNS"},
      {"202.96.128.166", "电信DNS"},
      {"119.29.29.29", "腾讯DNS"},
      {"192.168.3.5", "公司内部DNS"},
      {"8.8.8.8", "国际公共DNS"},
      {" 8.8.8.8", "DNS所属运营商"},
      {"8.8.8.8 ", "DNS所属运营商"},
      {"08.8.8.8", "DNS所属运营商"},
      {"", "DNS所属运营商"},
      {"1.2.3.4", "DNS所属运营商"},
  };
  for (const Case& c : cases) {
    FakeControls ui;
    ui.captions[标签1] = "DNS所属运营商";
    ui.texts[组合框1] = c.box;
    OnResolverTimer(ui);
    EXPECT_EQ(ui.captions[标签1], c.label) << "box: [" << c.box << "]";
  }
}

// Every matching tick writes the caption, even when it is unchanged. A tick that matches nothing
// writes nothing and keeps the last operator. Both kinds of tick read the box for all six rows.
TEST(OnResolverTimer, KeepsTheLastMatchAndWritesItAgainOnEveryMatchingTick) {
  FakeControls ui;
  ui.texts[组合框1] = "8.8.8.8";
  OnResolverTimer(ui);
  OnResolverTimer(ui);
  EXPECT_EQ(ui.captionWrites.size(), 2u);
  ui.texts[组合框1] = "9.9.9.9";
  OnResolverTimer(ui);
  EXPECT_EQ(ui.captions[标签1], "国际公共DNS");
  EXPECT_EQ(ui.captionWrites.size(), 2u);
  EXPECT_EQ(ui.reads, 6 + 6 + 6) << "one read per row examined; 8.8.8.8 is the last row";
}

}  // namespace

namespace {

// nullopt leaves the system's name and role in place, as for the button and the timer. The labels
// get a role but no name, so a screen reader reads their caption.
TEST(AccessibleFor, NamesEveryBoxAndGivesTheLabelsTheirCaptionsAndTheStaticTextRole) {
  struct Expected {
    ControlId id;
    bool told;         // false: the system's own name and role stand
    const char* name;  // null: the caption
    int role;
  };
  const Expected expected[] = {
      {编辑框1, true, "查询的域名", 0}, {组合框1, true, "解析DNS选择", 0},
      {组合框2, true, "记录类型", 0},   {编辑框2, true, "查询结果", 0},
      {标签1, true, nullptr, 0x29},     {标签2, true, nullptr, 0x29},
      {标签3, true, nullptr, 0x29},     {标签4, true, nullptr, 0x29},
      {按钮1, false, nullptr, 0},       {时钟1, false, nullptr, 0},
  };
  for (const ControlDescription& control : kMainWindow.controls) {
    auto e = std::find_if(std::begin(expected), std::end(expected),
                          [&](const Expected& x) { return x.id == control.id; });
    // Every control in the description needs a row here, so adding a control fails this test until
    // its expectation is added.
    ASSERT_NE(e, std::end(expected)) << control.id << " has no expectation";
    std::optional<AccessibleDescription> told = AccessibleFor(control);
    ASSERT_EQ(told.has_value(), e->told) << e->id;
    if (!told) continue;
    EXPECT_EQ(told->role, e->role) << e->id;
    if (e->name) {
      ASSERT_TRUE(told->name) << e->id;
      EXPECT_STREQ(told->name, e->name) << e->id;
    } else {
      EXPECT_EQ(told->name, nullptr) << e->id << ": a label is named by what it shows";
    }
  }
  // The two boxes with a caption beside them are named as the caption reads.
  EXPECT_EQ(std::string(Describe(标签2)->text), std::string("查询的域名") + ":");
  EXPECT_EQ(std::string(Describe(标签3)->text), std::string("解析DNS选择") + ":");
}

}  // namespace
