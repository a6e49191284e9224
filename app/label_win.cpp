#include "app/label_win.h"

#include <memory>
#include <string>

#include "app/colours_win.h"
#include "common/system_win.h"
#include "common/text_win.h"
#include "common/unique_handle_win.h"

namespace {

class ScopedSelect {
 public:
  ScopedSelect(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~ScopedSelect() { SelectObject(dc_, old_); }
  ScopedSelect(const ScopedSelect&) = delete;
  ScopedSelect& operator=(const ScopedSelect&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// A label's look and style. CreateLabel owns it until the label's WM_NCCREATE has succeeded; from
// then on the label does, and frees it at WM_NCDESTROY, which every window that got that far
// receives, however its creation ends.
struct LabelData {
  const ControlDescription* look;
  LabelStyle style;
};
using LabelDataOwner = std::unique_ptr<LabelData>;

LabelData* DataOf(HWND label) {
  return reinterpret_cast<LabelData*>(GetWindowLongPtrW(label, GWLP_USERDATA));
}

void Paint(HWND label) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(label, &ps);
  RECT client;
  GetClientRect(label, &client);
  if (LabelData* data = DataOf(label)) {
    DrawLabel(dc, client, WindowText(label).c_str(), *data->look, data->style);
  }
  EndPaint(label, &ps);
}

// A label's caption is its name for screen readers: a new one is announced as a name change,
// after the parent has updated what it told them.
LRESULT SetCaption(HWND label, WPARAM wParam, LPARAM lParam) {
  const auto* caption = reinterpret_cast<const wchar_t*>(lParam);
  bool changed = WindowText(label) != (caption ? caption : L"");
  LRESULT result = DefWindowProcW(label, WM_SETTEXT, wParam, lParam);
  // A written caption always repaints, even when it is the same.
  InvalidateRect(label, nullptr, FALSE);
  if (changed && result) {
    SendMessageW(GetParent(label), kLabelCaptionChangedMessage,
                 static_cast<WPARAM>(GetDlgCtrlID(label)), reinterpret_cast<LPARAM>(label));
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, label, OBJID_CLIENT, CHILDID_SELF);
  }
  return result;
}

// The label takes its data over from CreateLabel, once the system has accepted it.
BOOL TakeData(HWND label, WPARAM wParam, LPARAM lParam) {
  if (!DefWindowProcW(label, WM_NCCREATE, wParam, lParam)) return FALSE;
  const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
  auto* owner = static_cast<LabelDataOwner*>(create->lpCreateParams);
  SetWindowLongPtrW(label, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner->release()));
  return TRUE;
}

LRESULT CALLBACK LabelProc(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      return TakeData(label, wParam, lParam);
    case WM_NCDESTROY:
      delete DataOf(label);
      SetWindowLongPtrW(label, GWLP_USERDATA, 0);
      break;
    case WM_SETTEXT:
      return SetCaption(label, wParam, lParam);
    case WM_GETFONT:
      return DataOf(label) ? reinterpret_cast<LRESULT>(DataOf(label)->style.font) : 0;
    case WM_ERASEBKGND:
      return 1;  // Paint fills the whole label
    case WM_PAINT:
      Paint(label);
      return 0;
  }
  return DefWindowProcW(label, message, wParam, lParam);
}

}  // namespace

bool RegisterLabelClass(HINSTANCE instance) {
  WNDCLASSW cls{};
  cls.lpfnWndProc = LabelProc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
  cls.lpszClassName = kLabelClass;
  return RegisterClassW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void DrawLabel(HDC dc, const RECT& client, const wchar_t* caption, const ControlDescription& look,
               const LabelStyle& style) {
  ControlColours colours = ColoursFor(look, CurrentScheme());
  UniqueGdiObject background(CreateSolidBrush(colours.background));
  FillRect(dc, &client, static_cast<HBRUSH>(background.get()));
  if (caption == nullptr || *caption == L'\0') return;
  ScopedSelect selected(dc, style.font);
  SetBkMode(dc, TRANSPARENT);
  constexpr UINT kFormat = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOCLIP;
  RECT box = client;
  if (look.effect == TextEffect::Raised) {
    if (colours.raisedCopy) {
      SetTextColor(dc, kWhite);
      DrawTextW(dc, caption, -1, &box, kFormat);
    }
    // Without its copy the caption stays where it stood, so a change of scheme moves nothing.
    OffsetRect(&box, style.raise, style.raise);
  }
  SetTextColor(dc, colours.text);
  DrawTextW(dc, caption, -1, &box, kFormat);
}

HWND CreateLabel(HWND parent, const ControlDescription& entry, const RECT& place,
                 const LabelStyle& style, DWORD windowStyle) {
  // Still held here if the creation failed before the label took it.
  auto data = std::make_unique<LabelData>(LabelData{&entry, style});
  return CreateWindowExW(0, kLabelClass, WideFrom(entry.text, kTextCodePage).c_str(), windowStyle,
                         place.left, place.top, place.right - place.left,
                         place.bottom - place.top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)),
                         GetModuleHandleW(nullptr), &data);
}

void RestyleLabel(HWND label, const LabelStyle& style) {
  if (LabelData* data = DataOf(label)) data->style = style;
  InvalidateRect(label, nullptr, FALSE);
}
