#include "app/create_controls_win.h"

#include "app/label_win.h"
#include "app/timer_win.h"
#include "app/window_description_win.h"
#include "common/text_win.h"

namespace {

HFONT FontFor(const ControlDescription& entry, HFONT boldFont) {
  if (entry.font == FontChoice::Bold) return boldFont;
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

const wchar_t* SystemClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::Edit: return L"EDIT";
    case ControlKind::ComboBox: return L"COMBOBOX";
    case ControlKind::Button: return L"BUTTON";
    case ControlKind::Timer: return kTimerClass;
    case ControlKind::Label: return kLabelClass;
  }
  return L"";
}

std::wstring Wide(const char* text) { return WideFrom(text, kTextCodePage); }

DWORD StyleOf(const ControlDescription& entry) {
  return WS_CHILD | WS_CLIPSIBLINGS | entry.style | (entry.tabStop ? WS_TABSTOP : 0) |
         (entry.visible ? WS_VISIBLE : 0);
}

void FillComboBox(HWND combo, const ControlDescription& entry) {
  for (const char* item : entry.items) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SetWindowTextW(combo, Wide(entry.text).c_str());  // after the list: no item counts as selected
  SendMessageW(combo, CB_LIMITTEXT, 0, 0);
  LRESULT itemHeight = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0) + 1;
  SendMessageW(combo, CB_SETITEMHEIGHT, 0, itemHeight);
  // Wine takes CB_SETITEMHEIGHT only for owner-drawn lists; the list box itself takes it anywhere.
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  if (GetComboBoxInfo(combo, &parts)) SendMessageW(parts.hwndList, LB_SETITEMHEIGHT, 0, itemHeight);
  SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 0));
}

void CreateControl(HWND window, const ControlDescription& entry, HFONT boldFont) {
  HFONT font = FontFor(entry, boldFont);
  if (entry.kind == ControlKind::Label) {
    CreateLabel(window, entry, font, StyleOf(entry));
    return;
  }
  const RECT& r = entry.rect;
  int height = entry.kind == ControlKind::ComboBox ? kComboCreationHeight : r.bottom - r.top;
  std::wstring text = Wide(entry.kind == ControlKind::ComboBox ? "" : entry.text);
  HWND control = CreateWindowExW(entry.exStyle, SystemClass(entry.kind), text.c_str(), StyleOf(entry),
                                 r.left, r.top, r.right - r.left, height, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)),
                                 GetModuleHandleW(nullptr), nullptr);
  if (!control || entry.kind == ControlKind::Timer) return;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (entry.kind == ControlKind::ComboBox) FillComboBox(control, entry);
  if (entry.kind == ControlKind::Edit) {
    SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(control, EM_SETSEL, 0, 0);
  }
}

}  // namespace

UniqueGdiObject MakeBoldFont() {
  return UniqueGdiObject(CreateFontW(-16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY,
                                     DEFAULT_PITCH | FF_DONTCARE, L""));
}

void CreateControls(HWND window, HFONT boldFont) {
  for (const ControlDescription& entry : kMainWindow.controls) CreateControl(window, entry, boldFont);
}
