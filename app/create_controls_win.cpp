/*
 * Builds each control of kMainWindow from its table entry, and moves and refonts them all after a
 * DPI change. CreateControls and LayOutControls walk the table in order and skip any entry the
 * layout gives no place. Labels are made and restyled by CreateLabel and RestyleLabel. Every other
 * control is a system or timer window, with styles from KindStyle and StyleOf. After creation it
 * is given its font, and combo boxes and edits also get their contents, text limit and caret.
 */
#include "app/create_controls_win.h"

#include "app/label_win.h"
#include "app/timer_win.h"
#include "common/text_win.h"

namespace {

const wchar_t* SystemClass(ControlKind kind) {
  switch (kind) {
    case ControlKind::OneLineEdit:
    case ControlKind::ManyLineEdit: return L"EDIT";
    case ControlKind::ComboBox: return L"COMBOBOX";
    case ControlKind::Button: return L"BUTTON";
    case ControlKind::Timer: return kTimerClass;
    case ControlKind::Label: return kLabelClass;
  }
  return L"";
}

// The kind's own style bits.
DWORD KindStyle(ControlKind kind) {
  switch (kind) {
    case ControlKind::OneLineEdit: return ES_LEFT | ES_AUTOHSCROLL;
    case ControlKind::ManyLineEdit:
      return ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | WS_HSCROLL |
             WS_VSCROLL;
    case ControlKind::ComboBox: return CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL;
    case ControlKind::Button: return BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE;
    case ControlKind::Timer:
    case ControlKind::Label: return 0;
  }
  return 0;
}

bool IsEdit(ControlKind kind) {
  return kind == ControlKind::OneLineEdit || kind == ControlKind::ManyLineEdit;
}

DWORD StyleOf(const ControlDescription& entry) {
  // Only entries with a nonzero tabPlace become tab stops, and WS_CLIPSIBLINGS keeps overlapping
  // siblings from painting over one another.
  return WS_CHILD | WS_CLIPSIBLINGS | KindStyle(entry.kind) |
         (entry.tabPlace != 0 ? WS_TABSTOP : 0) | (entry.visible ? WS_VISIBLE : 0);
}

std::wstring Wide(const char* text) { return WideFrom(text, kTextCodePage); }

RECT ToRect(const PixelRect& r) { return {r.left, r.top, r.right, r.bottom}; }

LabelStyle LabelStyleOf(const ControlDescription& entry, const Layout& layout,
                        const WindowFonts& fonts) {
  return {fonts.For(entry.font), layout.raisedOffset};
}

// The list's items one pixel taller than the system makes them for the box's font. Wine takes
// CB_SETITEMHEIGHT only for owner-drawn lists; the list box itself takes it anywhere.
void SetItemHeight(HWND combo) {
  // For example, a reported height of 15 becomes 16, and that same value goes to the box and,
  // where GetComboBoxInfo answers, to its list box as well.
  LRESULT itemHeight = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0) + 1;
  SendMessageW(combo, CB_SETITEMHEIGHT, 0, itemHeight);
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  if (GetComboBoxInfo(combo, &parts)) SendMessageW(parts.hwndList, LB_SETITEMHEIGHT, 0, itemHeight);
}

void FillComboBox(HWND combo, const ControlDescription& entry) {
  for (const char* item : entry.items) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
  }
  // An index of -1 clears the selection, so the text written next stands alone.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SetWindowTextW(combo, Wide(entry.text).c_str());  // after the list: no item counts as selected
  // A limit of 0 gives the edit field the largest limit it allows rather than none.
  SendMessageW(combo, CB_LIMITTEXT, 0, 0);
  SetItemHeight(combo);
  // Caret at the start with nothing selected: both ends of the selection are 0.
  SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 0));
}

void CreateControl(HWND window, const ControlDescription& entry, const PixelRect& placed,
                   const Layout& layout, const WindowFonts& fonts) {
  RECT place = ToRect(placed);
  if (entry.kind == ControlKind::Label) {
    CreateLabel(window, entry, place, LabelStyleOf(entry, layout, fonts), StyleOf(entry));
    return;
  }
  // A combo box starts empty; FillComboBox writes its text only after its items.
  std::wstring text = Wide(entry.kind == ControlKind::ComboBox ? "" : entry.text);
  DWORD exStyle = IsEdit(entry.kind) ? WS_EX_CLIENTEDGE : 0;
  HWND control = CreateWindowExW(exStyle, SystemClass(entry.kind), text.c_str(), StyleOf(entry),
                                 place.left, place.top, place.right - place.left,
                                 place.bottom - place.top, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)),
                                 GetModuleHandleW(nullptr), nullptr);
  // A timer takes no font, and a failed creation leaves nothing more to set.
  if (!control || entry.kind == ControlKind::Timer) return;
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.For(entry.font)), FALSE);
  if (entry.kind == ControlKind::ComboBox) FillComboBox(control, entry);
  if (IsEdit(entry.kind)) {
    // As for the combo box, 0 lifts the edit's default limit, and the caret goes to the start with
    // no selection.
    SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    SendMessageW(control, EM_SETSEL, 0, 0);
  }
}

void LayOutControl(HWND control, const ControlDescription& entry, const PixelRect& place,
                   const Layout& layout, const WindowFonts& fonts) {
  SetWindowPos(control, nullptr, place.left, place.top, place.width(), place.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (entry.kind == ControlKind::Label) {
    RestyleLabel(control, LabelStyleOf(entry, layout, fonts));
  } else if (entry.kind != ControlKind::Timer) {
    // TRUE repaints at once in the new font; at creation FALSE serves because the window is still
    // hidden.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.For(entry.font)), TRUE);
  }
  // The list's item height follows the font just set, so it is derived again.
  if (entry.kind == ControlKind::ComboBox) SetItemHeight(control);
}

}  // namespace

void CreateControls(HWND window, const Layout& layout, const WindowFonts& fonts) {
  for (const ControlDescription& entry : kMainWindow.controls) {
    const PixelRect* place = layout.PlaceOf(entry.id);
    if (place) CreateControl(window, entry, *place, layout, fonts);
  }
}

void LayOutControls(HWND window, const Layout& layout, const WindowFonts& fonts) {
  for (const ControlDescription& entry : kMainWindow.controls) {
    HWND control = GetDlgItem(window, entry.id);
    const PixelRect* place = layout.PlaceOf(entry.id);
    if (control && place) LayOutControl(control, entry, *place, layout, fonts);
  }
}
