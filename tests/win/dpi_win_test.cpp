// The window at the display scale of the Wine prefix it runs in. ctest runs this once per DPI
// (DRAVELO_DPI: 96, 120, 144, 192; tools/wine-bench gives each DPI a prefix whose LogPixels is
// that DPI). Wine reports the prefix's DPI to every process and scales the system's metrics and
// DEFAULT_GUI_FONT with it, but never a window's size: what is scaled here, the tool scaled.
// With DRAVELO_SCREENSHOTS set to a folder, the layout test leaves a picture of the window there.
#include "app/main_window_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/event_pump_win.h"
#include "app/layout.h"
#include "common/system_win.h"
#include "lookup/lookup_request.h"
#include "tests/win/expected_window.h"
#include "tests/win/win_test_support.h"

namespace {

int DpiUnderTest() {
  const char* dpi = std::getenv("DRAVELO_DPI");
  return dpi ? std::atoi(dpi) : 96;
}

int Scale(int value, int dpi) { return MulDiv(value, dpi, 96); }

HFONT FontOf(HWND control) {
  return reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
}

LOGFONTW Describe(HFONT font) {
  LOGFONTW described{};
  GetObjectW(font, sizeof described, &described);
  return described;
}

int TextWidth(HFONT font, const wchar_t* text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

// A code page 936 text as UTF-8, for the log.
std::string Utf8(const char* text) {
  wchar_t wide[64] = {};
  MultiByteToWideChar(936, 0, text, -1, wide, 64);
  char bytes[128] = {};
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, bytes, sizeof bytes, nullptr, nullptr);
  return bytes;
}

// How many pixels of the caption reach past the label's right edge (the label cuts them off).
int CutOff(HFONT font, HWND label, int labelWidth) {
  return std::max(0, TextWidth(font, WindowText(label).c_str()) - labelWidth);
}

// Exact blue pixels of the raised status whose pixel `offset` up and to the left is white.
int WhiteEdges(const Pixels& p, int offset) {
  int edges = 0;
  for (int y = offset; y < p.height; ++y) {
    for (int x = offset; x < p.width; ++x) {
      edges += p.At(x, y) == RGB(0, 0, 255) && p.At(x - offset, y - offset) == RGB(255, 255, 255);
    }
  }
  return edges;
}

TEST(ScaleForDpi, RoundsExactlyAsMulDiv) {
  for (int dpi = 72; dpi <= 480; dpi += 12) {
    for (int value = -800; value <= 800; ++value) {
      ASSERT_EQ(ScaleForDpi(value, dpi), MulDiv(value, dpi, 96)) << value << " at " << dpi;
    }
  }
}

class ScaledWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    dpi_ = DpiUnderTest();
    HDC screen = GetDC(nullptr);
    int prefixDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(prefixDpi, dpi_) << "the Wine prefix is not at the DPI under test";
    ForgetQuitRequest();
    window_ = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_TRUE(window_);
    PumpPendingEvents();
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    PumpPendingEvents();
    ForgetQuitRequest();
  }
  HWND Control(ControlId id) const { return GetDlgItem(window_, id); }

  // Every control at its documented place times dpi / 96, to within 2 pixels; a combo box's
  // height is its edit field's, which its font decides.
  void ExpectLaidOutAt(int dpi) const {
    for (const ExpectedControl& e : kExpected) {
      RECT r = ClientRectOf(Control(e.id));
      const RECT& p = e.place;
      EXPECT_NEAR(r.left, Scale(p.left, dpi), 2) << e.name << " at " << dpi;
      EXPECT_NEAR(r.top, Scale(p.top, dpi), 2) << e.name << " at " << dpi;
      EXPECT_NEAR(r.right - r.left, Scale(p.right, dpi), 2) << e.name << " at " << dpi;
      if (e.windowClass != std::wstring(L"ComboBox")) {
        EXPECT_NEAR(r.bottom - r.top, Scale(p.bottom, dpi), 2) << e.name << " at " << dpi;
      }
    }
  }

  // As Windows sends it when the window moves to a monitor of another scale; the window must
  // take the suggested rectangle.
  void ChangeDpi(int to) const {
    RECT suggested{40, 30, 40 + Scale(kOuterWidth, to), 30 + Scale(kOuterHeight, to)};
    SendMessageW(window_, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(to, to),
                 reinterpret_cast<LPARAM>(&suggested));
    PumpPendingEvents();
    RECT outer;
    GetWindowRect(window_, &outer);
    EXPECT_TRUE(EqualRect(&outer, &suggested)) << "the suggested rectangle at " << to;
  }

  // What the layout came to, for the record beside the picture: the window's outer and client
  // size, every control's place, and the fonts' heights.
  void PrintLayout() const {
    RECT outer, client;
    GetWindowRect(window_, &outer);
    GetClientRect(window_, &client);
    std::string line = "layout at " + std::to_string(dpi_) + " DPI: outer " +
                       std::to_string(outer.right - outer.left) + "x" +
                       std::to_string(outer.bottom - outer.top) + ", client " +
                       std::to_string(client.right) + "x" + std::to_string(client.bottom);
    for (const ExpectedControl& e : kExpected) {
      RECT r = ClientRectOf(Control(e.id));
      line += "; " + Utf8(e.name) + " " + std::to_string(r.left) + "," + std::to_string(r.top) +
              " " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
    }
    line += "; font " + std::to_string(Describe(FontOf(Control(编辑框1))).lfHeight) + ", bold " +
            std::to_string(Describe(FontOf(Control(按钮1))).lfHeight) + "\n";
    std::fputs(line.c_str(), stdout);
  }

  void SaveScreenshot() const {
    const char* folder = std::getenv("DRAVELO_SCREENSHOTS");
    if (!folder) return;
    PrintLayout();
    SendMessageW(Control(标签4), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"完成查询，以下为查询结果!!"));
    SendMessageW(Control(编辑框2), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(
        L"服务器:  localhost\r\nAddress:  127.0.0.1\r\n\r\n名称:    dravelo.test\r\n"
        L"dravelo.test\tMX preference = 10, mail exchanger = mail.dravelo.test\r\n"));
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpPendingEvents();
    std::string path = std::string(folder) + "\\dpi-" + std::to_string(dpi_) +
                       (sizeof(void*) == 4 ? "-win32" : "-win64") + ".bmp";
    EXPECT_TRUE(SaveBitmap(CapturePixels(window_, true), path)) << path;
  }

  int dpi_ = 96;
  HWND window_ = nullptr;
};

TEST_F(ScaledWindow, EveryControlIsAtItsPlaceTimesTheScale) {
  ExpectLaidOutAt(dpi_);
  SaveScreenshot();
}

TEST_F(ScaledWindow, TheWindowIsCentredAtItsScaledSizeAndHoldsTheOutputBoxWhole) {
  RECT outer;
  GetWindowRect(window_, &outer);
  EXPECT_EQ(outer.right - outer.left, Scale(kOuterWidth, dpi_));
  EXPECT_EQ(outer.bottom - outer.top, Scale(kOuterHeight, dpi_));
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - Scale(kOuterWidth, dpi_)) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - Scale(kOuterHeight, dpi_)) / 2);
  RECT client, output = ClientRectOf(Control(编辑框2));
  GetClientRect(window_, &client);
  EXPECT_LE(output.right, client.right) << "client " << client.right << " x " << client.bottom;
  EXPECT_LE(output.bottom, client.bottom) << "client " << client.right << " x " << client.bottom;
}

TEST_F(ScaledWindow, FontsAreTheScaledOnes) {
  // Wine makes its default GUI font 12 pixels high at 96 DPI and scales it with the prefix's.
  for (ControlId id : {编辑框1, 编辑框2, 组合框1, 组合框2, 标签1, 标签2, 标签3, 标签4}) {
    EXPECT_EQ(Describe(FontOf(Control(id))).lfHeight, Scale(-12, dpi_)) << id;
  }
  LOGFONTW bold = Describe(FontOf(Control(按钮1)));
  EXPECT_EQ(bold.lfHeight, Scale(-16, dpi_));
  EXPECT_EQ(bold.lfWeight, FW_BOLD);
  // The lists' items: one pixel taller than the system makes them for the font; the list open
  // as tall as 160 pixels scaled.
  HWND probe = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWN, 0, 0, 50, 160, window_,
                               nullptr, nullptr, nullptr);
  SendMessageW(probe, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(Control(组合框1))), 0);
  LRESULT systemItemHeight = SendMessageW(probe, CB_GETITEMHEIGHT, 0, 0);
  DestroyWindow(probe);
  for (ControlId id : {组合框1, 组合框2}) {
    EXPECT_EQ(SendMessageW(Control(id), CB_GETITEMHEIGHT, 0, 0), systemItemHeight + 1) << id;
    RECT dropped{}, field{};
    SendMessageW(Control(id), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    GetWindowRect(Control(id), &field);
    // Windows gives the whole dropped-down box; Wine gives the list below the field.
    int height = dropped.bottom - dropped.top, fieldHeight = field.bottom - field.top;
    EXPECT_TRUE(std::abs(height - Scale(160, dpi_)) <= 2 ||
                std::abs(height + fieldHeight - Scale(160, dpi_)) <= 2)
        << id << ": " << height << " + " << fieldHeight;
  }
}

TEST_F(ScaledWindow, TheResolverFitsAndNoCaptionIsCutMoreThanAt96Dpi) {
  HWND resolver = Control(组合框1);
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  ASSERT_TRUE(GetComboBoxInfo(resolver, &parts));
  EXPECT_LE(TextWidth(FontOf(resolver), L"114.114.114.114"), parts.rcItem.right - parts.rcItem.left);
  // The same face at 96 DPI, to measure what the captions lose there.
  LOGFONTW at96 = Describe(FontOf(Control(标签1)));
  at96.lfHeight = MulDiv(at96.lfHeight, 96, dpi_);
  UniqueGdiObject font96(CreateFontIndirectW(&at96));
  for (const ExpectedControl& e : kExpected) {
    if (e.windowClass != std::wstring(kLabelClass) || WindowText(Control(e.id)).empty()) continue;
    HWND label = Control(e.id);
    int cut96 = CutOff(static_cast<HFONT>(font96.get()), label, e.place.right);
    RECT r;
    GetClientRect(label, &r);
    EXPECT_LE(CutOff(FontOf(label), label, r.right), Scale(cut96, dpi_) + 2)
        << e.name << ": " << cut96 << " pixels cut at 96 DPI";
  }
}

TEST_F(ScaledWindow, TheRaisedStatusStandsOffByTheScaledPixel) {
  HWND status = Control(标签4);
  SendMessageW(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"HHHHHHHHHHHH"));
  UpdateWindow(status);
  Pixels pixels = CapturePixels(status);
  int offset = Scale(1, dpi_), other = offset == 1 ? 2 : 1;
  EXPECT_GT(WhiteEdges(pixels, offset), 10);
  EXPECT_GT(WhiteEdges(pixels, offset), 2 * WhiteEdges(pixels, other))
      << "the white copy stands " << offset << " pixels off, not " << other;
}

TEST_F(ScaledWindow, IconsAreTheSystemsSizesForTheDpi) {
  // Wine's large and small icons are 32 and 16 pixels at 96 DPI, scaled with the prefix's.
  EXPECT_EQ(IconWidth(window_, ICON_BIG), Scale(32, dpi_));
  EXPECT_EQ(IconWidth(window_, ICON_SMALL), Scale(16, dpi_));
}

TEST_F(ScaledWindow, ADpiChangeLaysTheWindowOutAgainWithFontsForTheNewDpi) {
  int to = dpi_ == 144 ? 96 : 144;
  HFONT firstBold = FontOf(Control(按钮1));
  ChangeDpi(to);
  ExpectLaidOutAt(to);
  EXPECT_EQ(Describe(FontOf(Control(编辑框1))).lfHeight, Scale(-12, to));
  EXPECT_EQ(Describe(FontOf(Control(标签2))).lfHeight, Scale(-12, to));
  EXPECT_EQ(Describe(FontOf(Control(按钮1))).lfHeight, Scale(-16, to));
  EXPECT_EQ(GetObjectType(firstBold), 0u) << "the old bold font is released";
  EXPECT_EQ(IconWidth(window_, ICON_BIG), Scale(32, to));
  EXPECT_EQ(IconWidth(window_, ICON_SMALL), Scale(16, to));
  // Back on a monitor at the system's DPI, the stock font serves again and the copy made for the
  // other DPI is released.
  HFONT scaledGui = FontOf(Control(编辑框1));
  ChangeDpi(dpi_);
  ExpectLaidOutAt(dpi_);
  EXPECT_EQ(FontOf(Control(编辑框1)), GetStockObject(DEFAULT_GUI_FONT));
  EXPECT_EQ(GetObjectType(scaledGui), 0u) << "the default font made for " << to << " DPI is released";
}

}  // namespace
