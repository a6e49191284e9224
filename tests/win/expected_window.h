// The main window's controls as the tool's documentation describes them at 96 DPI, written out
// here rather than read from the table that builds the window, so that a wrong entry there shows.
// In stacking order, the top control first.
#pragma once

#include <windows.h>

#include "app/label_win.h"
#include "app/timer_win.h"
#include "common/controls.h"

struct ExpectedControl {
  ControlId id;
  const char* name;
  const wchar_t* windowClass;
  RECT place;  // left, top, width, height
  bool visible, tabStop;
  DWORD style, exStyle;  // bits that must be set
  const char* text;      // code page 936, as the …A functions read it on a Chinese system
};

inline constexpr DWORD kManyLines =
    ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | WS_HSCROLL | WS_VSCROLL;
inline constexpr DWORD kCentredButton = BS_CENTER | BS_VCENTER | BS_MULTILINE;
inline constexpr DWORD kDropDown = CBS_DROPDOWN | CBS_AUTOHSCROLL;

inline constexpr ExpectedControl kExpected[] = {
    {时钟1, "时钟1", kTimerClass, {264, 48, 26, 26}, false, false, 0, 0, nullptr},
    {组合框2, "组合框2", L"ComboBox", {344, 48, 48, 20}, true, true, kDropDown, 0, "MX"},
    {标签4, "标签4", kLabelClass, {16, 72, 528, 24}, true, false, 0, 0, ""},
    {标签3, "标签3", kLabelClass, {13, 46, 71, 24}, true, false, 0, 0, "解析DNS选择:"},
    {标签2, "标签2", kLabelClass, {16, 8, 80, 32}, true, false, 0, 0, "查询的域名:"},
    {标签1, "标签1", kLabelClass, {256, 48, 80, 16}, true, false, 0, 0, "DNS所属运营商"},
    {编辑框2, "编辑框2", L"Edit", {16, 96, 464, 288}, true, true, kManyLines, WS_EX_CLIENTEDGE, ""},
    {按钮1, "按钮1", L"Button", {408, 8, 72, 56}, true, true, kCentredButton, 0, "查询"},
    {组合框1, "组合框1", L"ComboBox", {96, 48, 152, 20}, true, true, kDropDown, 0, "114.114.114.114"},
    {编辑框1, "编辑框1", L"Edit", {96, 8, 296, 32}, true, true, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
     "example.com"},
};

inline constexpr int kOuterWidth = 502, kOuterHeight = 421;

// A control's rectangle in its parent's client coordinates.
inline RECT ClientRectOf(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}
