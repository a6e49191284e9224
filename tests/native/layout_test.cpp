// The window's description looked up by id, and its layout at a display's DPI: the description's
// 96-DPI pixels scaled in one place.
#include "app/layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each row's exact value*dpi/96 is noted in the trailing comments where it is not whole: 3 at 144
// is 4.5 and becomes 5, -3 at 144 is -4.5 and becomes -5, 13 at 144 is 19.5 and becomes 20, and
// 421 at 120 is 526.25 and becomes 526, so halves move away from zero and all other fractions go
// to the nearest integer.
TEST(ScaleForDpi, RoundsAsMulDivDoesHalvesAwayFromZero) {
  struct Case {
    int value, dpi, scaled;
  };
  const Case cases[] = {
      {1, 96, 1},     {1, 120, 1},     {1, 144, 2},      {1, 192, 2},     // 1.25, 1.5
      {3, 144, 5},    {-3, 144, -5},   {-16, 120, -20},  {-16, 144, -24}, // 4.5, -4.5
      {13, 120, 16},  {13, 144, 20},   {421, 120, 526},  {421, 144, 632}, // 16.25, 19.5
      {502, 144, 753}, {0, 144, 0},    {-1, 120, -1},    {7, 108, 8},     // -1.25, 7.875
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
  }
}

// At 96 DPI the factor is exactly 1. The expected rows keep the description's row order, because
// the loop below compares them index by index.
TEST(LayoutFor, At96DpiEveryNumberIsTheDescriptionsOwn) {
  Layout layout = LayoutFor(kMainWindow, 96);
  EXPECT_EQ(layout.outerWidth, 502);
  EXPECT_EQ(layout.outerHeight, 421);
  // A negative font height scales like any other number: -16 at 144 DPI is -24, as the 150 percent
  // test checks.
  EXPECT_EQ(layout.boldFontHeight, -16);
  EXPECT_EQ(layout.raisedOffset, 1);
  const PlacedControl expected[] = {
      {时钟1, {264, 48, 290, 74}},   {组合框2, {344, 48, 392, 208}}, {标签4, {16, 72, 544, 96}},
      {标签3, {13, 46, 84, 70}},     {标签2, {16, 8, 96, 40}},       {标签1, {256, 48, 336, 64}},
      {编辑框2, {16, 96, 480, 384}}, {按钮1, {408, 8, 480, 64}},     {组合框1, {96, 48, 248, 208}},
      {编辑框1, {96, 8, 392, 40}},
  };
  // ASSERT rather than EXPECT, so the indexed loop never reads past the end of either array.
  ASSERT_EQ(layout.controls.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(layout.controls[i].id, expected[i].id) << i;
    EXPECT_EQ(layout.controls[i].rect, expected[i].rect) << expected[i].id;
  }
}

// Each edge must be within half a pixel of its exact product, which is the nearest-pixel rule at
// every listed DPI. The inner loop pairs layout.controls[i] with kMainWindow.controls[i], so it
// relies on the layout keeping the description's row order.
TEST(LayoutFor, ScalesEveryEdgeToTheNearestPixel) {
  for (int dpi : {120, 144, 168, 192, 240, 288}) {
    Layout layout = LayoutFor(kMainWindow, dpi);
    // Dividing by 96.0 keeps the fraction; integer division would make 120/96 equal to 1.
    double scale = dpi / 96.0;
    // 502 and 421 are the 96-DPI outer size asserted by the test above.
    EXPECT_LE(std::abs(layout.outerWidth - 502 * scale), 0.5) << dpi;
    EXPECT_LE(std::abs(layout.outerHeight - 421 * scale), 0.5) << dpi;
    for (size_t i = 0; i < layout.controls.size(); ++i) {
      const PixelRect& at96 = kMainWindow.controls[i].rect;
      const PixelRect& r = layout.controls[i].rect;
      EXPECT_LE(std::abs(r.left - at96.left * scale), 0.5) << layout.controls[i].id << " at " << dpi;
      EXPECT_LE(std::abs(r.top - at96.top * scale), 0.5) << layout.controls[i].id << " at " << dpi;
      EXPECT_LE(std::abs(r.right - at96.right * scale), 0.5) << layout.controls[i].id << " at " << dpi;
    }
  }
}

TEST(LayoutFor, At150PercentTheControlsStandWhereTheScaledDescriptionPutsThem) {
  Layout layout = LayoutFor(kMainWindow, 144);
  EXPECT_EQ(layout.outerWidth, 753);
  EXPECT_EQ(layout.outerHeight, 632);
  EXPECT_EQ(layout.boldFontHeight, -24);
  EXPECT_EQ(layout.raisedOffset, 2);
  const PlacedControl expected[] = {
      {编辑框2, {24, 144, 720, 576}},
      {标签3, {20, 69, 126, 105}},    // 19.5 and 104.5 round up
      {组合框1, {144, 72, 372, 312}},  // open: 160 scaled
  };
  for (const PlacedControl& e : expected) {
    // The test stops here if a control is missing, before the dereference on the next line.
    ASSERT_TRUE(layout.PlaceOf(e.id)) << e.id;
    EXPECT_EQ(*layout.PlaceOf(e.id), e.rect) << e.id;
  }
  // Controls that meet at 96 DPI still meet: the label ends where the domain box begins.
  ASSERT_TRUE(layout.PlaceOf(标签2) && layout.PlaceOf(编辑框1));
  // Both edges are 96 at 96 DPI. Each edge is scaled on its own and not rebuilt from a width, so
  // equal inputs give equal outputs (144 and 144).
  EXPECT_EQ(layout.PlaceOf(标签2)->right, layout.PlaceOf(编辑框1)->left);
}

// Ids that no control of the window has: none, the numbers just outside the table's, and the
// kind of id another program's child or a combo box's list reports.
constexpr int kUnknownIds[] = {0, 时钟1 - 1, 编辑框1 + 1, -1, 1000, 0xFFFF};

TEST(LayoutFor, PlacesEveryDescribedControlAndNoOther) {
  Layout layout = LayoutFor(kMainWindow, 120);
  for (const ControlDescription& c : kMainWindow.controls) {
    const PixelRect* place = layout.PlaceOf(c.id);
    ASSERT_TRUE(place) << c.id;
    // The left edge must equal what ScaleForDpi gives for the same number, so LayoutFor and
    // ScaleForDpi cannot drift apart.
    EXPECT_EQ(place->left, ScaleForDpi(c.rect.left, 120)) << c.id;
  }
  for (int id : kUnknownIds) EXPECT_EQ(layout.PlaceOf(id), nullptr) << id;
}

TEST(Describe, KnowsEveryControlOfTheWindowAndNoOther) {
  for (const ControlDescription& c : kMainWindow.controls) {
    const ControlDescription* found = Describe(c.id);
    // Describe must return the address of the table row itself, not an equal copy.
    EXPECT_EQ(found, &c) << c.id;
  }
  for (int id : kUnknownIds) EXPECT_EQ(Describe(id), nullptr) << id;
}

}  // namespace
