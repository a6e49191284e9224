// The colours each control shows under the user's scheme: the described ones where they read,
// the system's where the user asked for High Contrast or a described one would not read.
#include "app/colours.h"

#include <gtest/gtest.h>

namespace {

TEST(ContrastRatio, IsWcagsRatioOfRelativeLuminances) {
  struct Case {
    Colour one, other;
    double ratio;
  };
  const Colour face = Rgb(240, 240, 240);  // Windows' default COLOR_BTNFACE
  const Case cases[] = {
      {kBlack, kWhite, 21.0},       {kWhite, kBlack, 21.0},        {kRed, kRed, 1.0},
      {kRed, kWhite, 4.00},         {kBlue, kWhite, 8.59},         {Rgb(0, 255, 0), kBlack, 15.30},
      {kRed, face, 3.51},           {kBlue, face, 7.54},           {kRed, kBlack, 5.25},
      {kBlue, kBlack, 2.44},        {Rgb(10, 10, 10), kBlack, 1.06},  // below the sRGB knee
      {Rgb(0, 0, 128), Rgb(128, 0, 0), 1.46},  // channel order: blue is the high byte
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ContrastRatio(c.one, c.other), c.ratio, 0.005)
        << std::hex << c.one << " on " << c.other;
  }
}

struct Scheme {
  const char* name;
  Colour face, faceText, window, windowText;
  ColourScheme With(bool highContrast) const {
    return {highContrast, face, faceText, window, windowText};
  }
};
const Scheme kDefault{"default", Rgb(240, 240, 240), kBlack, kWhite, kBlack};
const Scheme kDark{"dark", Rgb(32, 32, 32), Rgb(230, 230, 230), Rgb(20, 20, 20), kWhite};
const Scheme kGrey{"grey", Rgb(153, 153, 153), kBlack, Rgb(200, 200, 200), kBlack};
const Scheme kLight{"light", kWhite, kBlack, kWhite, kBlack};
const Scheme kHighContrastBlack{"high-contrast black", kBlack, kWhite, kBlack, kWhite};
const Scheme kAll[] = {kDefault, kDark, kGrey, kLight, kHighContrastBlack};

constexpr ControlId kLabels[] = {标签1, 标签2, 标签3, 标签4};
constexpr ControlId kBoxes[] = {编辑框1, 编辑框2, 组合框1, 组合框2};

TEST(ColoursFor, InHighContrastEverythingIsTheSystemsAndLabelsAreNotRaised) {
  for (const Scheme& s : kAll) {
    ColourScheme scheme = s.With(true);
    for (ControlId id : kLabels) {
      ControlColours c = ColoursFor(*Describe(id), scheme);
      EXPECT_TRUE(c.own) << s.name << " " << id << ": the label paints itself";
      EXPECT_EQ(c.text, s.faceText) << s.name << " " << id;
      EXPECT_EQ(c.background, s.face) << s.name << " " << id;
      EXPECT_FALSE(c.raisedCopy) << s.name << " " << id;
    }
    for (ControlId id : kBoxes) {
      ControlColours c = ColoursFor(*Describe(id), scheme);
      EXPECT_FALSE(c.own) << s.name << " " << id << ": its colour message is left to the system";
      EXPECT_EQ(c.text, s.windowText) << s.name << " " << id;
      EXPECT_EQ(c.background, s.window) << s.name << " " << id;
    }
    EXPECT_FALSE(ColoursFor(*Describe(按钮1), scheme).own) << s.name;
  }
}

TEST(ColoursFor, OtherwiseADescribedColourGivesWayOnlyWhereItReadsBelow3To1) {
  struct Case {
    const Scheme& scheme;
    ControlId label;
    Colour text;
    bool raisedCopy;
  };
  const Case cases[] = {
      // The default colours: exactly the described ones.
      {kDefault, 标签1, kRed, false},   {kDefault, 标签2, kBlack, false},
      {kDefault, 标签3, kBlack, false}, {kDefault, 标签4, kBlue, true},
      // A dark face: red still reads (4.1:1); black and blue give way, and the copy goes.
      {kDark, 标签1, kRed, false},      {kDark, 标签2, Rgb(230, 230, 230), false},
      {kDark, 标签3, Rgb(230, 230, 230), false}, {kDark, 标签4, Rgb(230, 230, 230), false},
      // A mid-grey face: red (1.4:1) gives way, blue (3.0:1) stays raised.
      {kGrey, 标签1, kBlack, false},    {kGrey, 标签2, kBlack, false},
      {kGrey, 标签3, kBlack, false},    {kGrey, 标签4, kBlue, true},
      {kLight, 标签1, kRed, false},     {kLight, 标签4, kBlue, true},
      // The high-contrast black colours without the flag (as Wine has them): red reads at 5.3.
      {kHighContrastBlack, 标签1, kRed, false}, {kHighContrastBlack, 标签2, kWhite, false},
      {kHighContrastBlack, 标签3, kWhite, false}, {kHighContrastBlack, 标签4, kWhite, false},
  };
  for (const Case& c : cases) {
    ControlColours colours = ColoursFor(*Describe(c.label), c.scheme.With(false));
    EXPECT_EQ(colours.text, c.text) << c.scheme.name << " " << c.label << std::hex << ": " << colours.text;
    EXPECT_EQ(colours.background, c.scheme.face) << c.scheme.name << " " << c.label;
    EXPECT_EQ(colours.raisedCopy, c.raisedCopy) << c.scheme.name << " " << c.label;
    EXPECT_TRUE(colours.own);
  }
  for (const Scheme& s : kAll) {
    for (ControlId id : kBoxes) {
      ControlColours c = ColoursFor(*Describe(id), s.With(false));
      EXPECT_TRUE(c.own) << s.name << " " << id;
      EXPECT_EQ(c.text, kBlack) << s.name << " " << id;
      // The window answers a box's colour message with the stock white brush.
      EXPECT_EQ(c.background, kWhite) << s.name << " " << id;
    }
    EXPECT_FALSE(ColoursFor(*Describe(按钮1), s.With(false)).own) << s.name << ": the system's button";
  }
}

}  // namespace
