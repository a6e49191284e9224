// The window in the user's colours, read back from the screen's pixels. SetSysColors changes the
// colours of every program of the Wine prefix, so ctest runs this in a prefix of its own
// (tests/colours.sh), and every test puts the colours it found back. Wine keeps no High Contrast
// flag: a high-contrast scheme here is any other scheme to the tool, unless a test answers the
// flag itself. With DRAVELO_SCREENSHOTS set to a folder, pictures of the window are left there.
#include "app/main_window_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/colours.h"
#include "app/colours_win.h"
#include "app/event_pump_win.h"
#include "lookup/lookup_request.h"
#include "tests/win/win_test_support.h"

namespace {

struct Element {
  int index;
  COLORREF colour;
};
// Windows' High Contrast Black: the colours its settings show (text, hyperlinks, disabled text,
// selected text, button text, background), and the classic scheme's for the frames.
const Element kHighContrastBlack[] = {
    {COLOR_WINDOW, RGB(0, 0, 0)},          {COLOR_WINDOWTEXT, RGB(255, 255, 255)},
    {COLOR_BTNFACE, RGB(0, 0, 0)},         {COLOR_BTNTEXT, RGB(255, 255, 255)},
    {COLOR_HIGHLIGHT, RGB(26, 235, 255)},  {COLOR_HIGHLIGHTTEXT, RGB(0, 0, 0)},
    {COLOR_GRAYTEXT, RGB(63, 242, 63)},    {COLOR_HOTLIGHT, RGB(255, 255, 0)},
    {COLOR_BTNHIGHLIGHT, RGB(255, 255, 255)}, {COLOR_3DLIGHT, RGB(255, 255, 255)},
    {COLOR_BTNSHADOW, RGB(128, 128, 128)}, {COLOR_3DDKSHADOW, RGB(255, 255, 255)},
    {COLOR_ACTIVECAPTION, RGB(128, 0, 128)}, {COLOR_GRADIENTACTIVECAPTION, RGB(128, 0, 128)},
    {COLOR_CAPTIONTEXT, RGB(255, 255, 255)}, {COLOR_INACTIVECAPTION, RGB(0, 128, 0)},
    {COLOR_GRADIENTINACTIVECAPTION, RGB(0, 128, 0)}, {COLOR_INACTIVECAPTIONTEXT, RGB(255, 255, 255)},
    {COLOR_ACTIVEBORDER, RGB(255, 255, 0)}, {COLOR_INACTIVEBORDER, RGB(255, 255, 255)},
    {COLOR_WINDOWFRAME, RGB(255, 255, 255)}, {COLOR_SCROLLBAR, RGB(0, 0, 0)},
    {COLOR_MENU, RGB(0, 0, 0)},            {COLOR_MENUTEXT, RGB(255, 255, 255)},
    {COLOR_MENUBAR, RGB(0, 0, 0)},         {COLOR_MENUHILIGHT, RGB(26, 235, 255)},
    {COLOR_INFOBK, RGB(0, 0, 0)},          {COLOR_INFOTEXT, RGB(255, 255, 255)},
    {COLOR_BACKGROUND, RGB(0, 0, 0)},      {COLOR_APPWORKSPACE, RGB(0, 0, 0)},
};

void SetColours(const std::vector<Element>& elements) {
  std::vector<int> indexes;
  std::vector<COLORREF> colours;
  for (const Element& e : elements) {
    indexes.push_back(e.index);
    colours.push_back(e.colour);
  }
  ASSERT_TRUE(SetSysColors(static_cast<int>(indexes.size()), indexes.data(), colours.data()));
  PumpPendingEvents();
}

// The prefix's colours of every element the scheme sets, put back when it goes.
class KeptColours {
 public:
  KeptColours() {
    for (const Element& e : kHighContrastBlack) kept_.push_back({e.index, GetSysColor(e.index)});
  }
  ~KeptColours() { SetColours(kept_); }

 private:
  std::vector<Element> kept_;
};

bool g_highContrast = false;
bool HighContrastAsTheTestSays() { return g_highContrast; }

// A caption's or a box's text as it reads on screen. Its background is the colour most pixels
// have. The text is drawn smoothed, so most of its pixels are blends of its colour and the
// background's, which read at less than the colour itself: the text's colour is the one that
// stands out most from the background, among those seen at least twice (no stray pixel counts).
struct Reading {
  COLORREF text = 0, background = 0;
  int textPixels = 0;  // every pixel that is not the background's
  double ratio = 1;
};
Reading Read(const Pixels& pixels) {
  std::map<COLORREF, int> counts;
  for (COLORREF c : pixels.colours) ++counts[c];
  Reading r;
  int most = 0;
  for (const auto& [colour, n] : counts) {
    if (n > most) most = n, r.background = colour;
  }
  r.text = r.background;
  for (const auto& [colour, n] : counts) {
    if (colour == r.background) continue;
    r.textPixels += n;
    double ratio = ContrastRatio(colour, r.background);
    if (n >= 2 && ratio > r.ratio) r.ratio = ratio, r.text = colour;
  }
  return r;
}

// The part of a control's pixels that the window shows: 标签4 reaches past its right edge.
Pixels Visible(HWND control) {
  Pixels all = CapturePixels(control);
  RECT shown;
  GetClientRect(GetParent(control), &shown);
  MapWindowPoints(GetParent(control), control, reinterpret_cast<POINT*>(&shown), 2);
  Pixels part;
  part.width = std::min<int>(all.width, shown.right);
  part.height = std::min<int>(all.height, shown.bottom);
  for (int y = 0; y < part.height; ++y) {
    for (int x = 0; x < part.width; ++x) part.colours.push_back(all.At(x, y));
  }
  return part;
}

std::string Hex(COLORREF c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

struct Shown {
  ControlId id;
  const char8_t* name;
};
constexpr Shown kShown[] = {
    {标签1, u8"标签1"},   {标签2, u8"标签2"},   {标签3, u8"标签3"},   {标签4, u8"标签4"},
    {编辑框1, u8"编辑框1"}, {编辑框2, u8"编辑框2"}, {组合框1, u8"组合框1"}, {组合框2, u8"组合框2"},
};
std::string NameOf(const Shown& shown) { return reinterpret_cast<const char*>(shown.name); }

class ColouredWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    PumpPendingEvents();
    ForgetQuitRequest();
    g_highContrast = false;
    SetHighContrastQuery(nullptr);
  }
  void Open() {
    ForgetQuitRequest();
    window_ = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_TRUE(window_);
    ControlsOf(window_).WriteCaption(标签4, Text(kFinishedStatus));
    SetWindowTextW(Control(编辑框2), L"服务器:  localhost\r\nAddress:  127.0.0.1\r\n\r\n名称:    dravelo.test\r\n");
    // The caret blinks by inverting pixels: it stays out of the boxes that are read.
    SetFocus(Control(按钮1));
    Redraw();
  }
  void Redraw() const {
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpPendingEvents();
  }
  HWND Control(ControlId id) const { return GetDlgItem(window_, id); }
  // Where a control's text stands: a combo box's edit field, or the control itself.
  HWND TextArea(ControlId id) const {
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    return GetComboBoxInfo(Control(id), &parts) ? parts.hwndItem : Control(id);
  }
  Reading ReadControl(ControlId id) const { return Read(Visible(TextArea(id))); }
  // Every label's and box's text, as it reads now; each one also printed, for the record.
  std::map<ControlId, Reading> ReadAll(const char* scheme) const {
    std::map<ControlId, Reading> readings;
    for (const Shown& shown : kShown) {
      Reading r = readings[shown.id] = ReadControl(shown.id);
      std::printf("%s, %d-bit: %s %s on %s, %.2f:1 (%d pixels of text)\n", scheme,
                  static_cast<int>(sizeof(void*) * 8), NameOf(shown).c_str(), Hex(r.text).c_str(),
                  Hex(r.background).c_str(), r.ratio, r.textPixels);
    }
    return readings;
  }
  COLORREF WindowBackground() const { return CapturePixels(window_).At(2, 2); }
  void SaveScreenshot(const char* name) const {
    const char* folder = std::getenv("DRAVELO_SCREENSHOTS");
    if (!folder) return;
    std::string path = std::string(folder) + "\\" + name + (sizeof(void*) == 4 ? "-win32" : "-win64") + ".bmp";
    EXPECT_TRUE(SaveBitmap(CapturePixels(window_, true), path)) << path;
  }
  HWND window_ = nullptr;
};

TEST_F(ColouredWindow, InTheDefaultSchemeEveryControlShowsItsDescribedColours) {
  Open();
  std::map<ControlId, Reading> read = ReadAll("default");
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const std::pair<ControlId, COLORREF> labels[] = {
      {标签1, RGB(255, 0, 0)}, {标签2, RGB(0, 0, 0)}, {标签3, RGB(0, 0, 0)}, {标签4, RGB(0, 0, 255)}};
  for (const auto& [id, colour] : labels) {
    EXPECT_EQ(Hex(read[id].text), Hex(colour)) << id;
    EXPECT_EQ(Hex(read[id].background), Hex(face)) << id;
  }
  for (ControlId id : {编辑框1, 编辑框2, 组合框1, 组合框2}) {
    EXPECT_EQ(Hex(read[id].text), Hex(RGB(0, 0, 0))) << id;
    EXPECT_EQ(Hex(read[id].background), Hex(RGB(255, 255, 255))) << id;
  }
}

TEST_F(ColouredWindow, InHighContrastBlackEveryCaptionAndBoxReadsAtLeast4_5To1) {
  KeptColours kept;
  SetColours({std::begin(kHighContrastBlack), std::end(kHighContrastBlack)});
  // Wine has no High Contrast flag, so first as any other scheme, then as Windows' High Contrast.
  for (bool flag : {false, true}) {
    g_highContrast = flag;
    SetHighContrastQuery(HighContrastAsTheTestSays);
    Open();
    std::map<ControlId, Reading> read = ReadAll(flag ? "high-contrast black, flag on" : "high-contrast black");
    for (const Shown& shown : kShown) {
      EXPECT_GE(read[shown.id].textPixels, 10) << NameOf(shown) << ": no text to be seen";
      EXPECT_GE(read[shown.id].ratio, 4.5) << NameOf(shown) << ": " << Hex(read[shown.id].text)
                                           << " on " << Hex(read[shown.id].background);
    }
    EXPECT_EQ(Hex(WindowBackground()), Hex(RGB(0, 0, 0))) << "the window's face";
    // With the flag the boxes are the system's: white on black; without it, the described black
    // on white.
    COLORREF boxBackground = flag ? RGB(0, 0, 0) : RGB(255, 255, 255);
    for (ControlId id : {编辑框1, 编辑框2, 组合框1, 组合框2}) {
      EXPECT_EQ(Hex(read[id].background), Hex(boxBackground)) << id << (flag ? " with" : " without") << " the flag";
    }
    SaveScreenshot(flag ? "high-contrast-black-flag" : "high-contrast-black");
    DestroyWindow(window_);
    PumpPendingEvents();
  }
}

TEST_F(ColouredWindow, AColourChangeWhileTheWindowRunsRepaintsItInTheNewColours) {
  KeptColours kept;
  Open();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  ASSERT_EQ(Hex(ReadControl(标签2).text), Hex(RGB(0, 0, 0)));
  SetColours({std::begin(kHighContrastBlack), std::end(kHighContrastBlack)});
  PumpPendingEvents();
  EXPECT_EQ(Hex(WindowBackground()), Hex(RGB(0, 0, 0))) << "the window's face";
  for (ControlId id : {标签2, 标签3, 标签4}) {
    Reading r = ReadControl(id);
    EXPECT_EQ(Hex(r.text), Hex(RGB(255, 255, 255))) << id << " on " << Hex(r.background);
    EXPECT_EQ(Hex(r.background), Hex(RGB(0, 0, 0))) << id;
  }
  SetColours({{COLOR_BTNFACE, face}, {COLOR_BTNTEXT, RGB(0, 0, 0)}});
  PumpPendingEvents();
  EXPECT_EQ(Hex(WindowBackground()), Hex(face)) << "the window's face, back again";
  EXPECT_EQ(Hex(ReadControl(标签4).text), Hex(RGB(0, 0, 255))) << "the status, blue again";
}

TEST_F(ColouredWindow, TurningHighContrastOnAndOffRepaintsTheWindowWithoutARestart) {
  SetHighContrastQuery(HighContrastAsTheTestSays);
  Open();
  HWND domain = Control(编辑框1);
  auto boxBrush = [&] {
    HDC dc = GetDC(domain);
    LRESULT brush = SendMessageW(window_, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                 reinterpret_cast<LPARAM>(domain));
    ReleaseDC(domain, dc);
    return reinterpret_cast<HGDIOBJ>(brush);
  };
  auto whitePixels = [&] {
    Pixels status = CapturePixels(Control(标签4));
    int n = 0;
    for (COLORREF c : status.colours) n += c == RGB(255, 255, 255);
    return n;
  };
  ASSERT_EQ(Hex(ReadControl(标签1).text), Hex(RGB(255, 0, 0)));
  ASSERT_GT(whitePixels(), 10) << "the status's raised white copy";
  ASSERT_EQ(boxBrush(), GetStockObject(WHITE_BRUSH)) << "the window answers for its boxes";

  g_highContrast = true;
  SendMessageW(window_, WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
  PumpPendingEvents();
  EXPECT_EQ(Hex(ReadControl(标签1).text), Hex(GetSysColor(COLOR_BTNTEXT)));
  EXPECT_EQ(Hex(ReadControl(标签4).text), Hex(GetSysColor(COLOR_BTNTEXT)));
  EXPECT_EQ(whitePixels(), 0) << "no raised copy in High Contrast";
  EXPECT_EQ(boxBrush(), GetSysColorBrush(COLOR_WINDOW)) << "the boxes are left to the system";

  g_highContrast = false;
  SendMessageW(window_, WM_SYSCOLORCHANGE, 0, 0);
  PumpPendingEvents();
  EXPECT_EQ(Hex(ReadControl(标签1).text), Hex(RGB(255, 0, 0)));
  EXPECT_GT(whitePixels(), 10) << "the raised copy is back";
}

}  // namespace
