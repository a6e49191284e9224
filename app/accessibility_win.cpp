#include "app/accessibility_win.h"

#include <oleacc.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "app/window_description.h"
#include "common/system_win.h"
#include "common/text_win.h"

namespace {

// Active Accessibility's identifiers, as oleacc.h names them (CLSID_AccPropServices,
// IID_IAccPropServices, PROPID_ACC_NAME, PROPID_ACC_ROLE). Spelt out here: the library that
// defines them is oleacc.dll's import library, which the exe must never link.
constexpr GUID kAccPropServicesClass = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID kAccPropServicesInterface = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID kNameProperty = {0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
constexpr GUID kRoleProperty = {0xcb905ff2, 0x7bd1, 0x4c05, {0xb3, 0xc8, 0xe6, 0xc2, 0x41, 0x36, 0x4d, 0x70}};
static_assert(kRoleStaticText == ROLE_SYSTEM_STATICTEXT);

// What a control's own accessible object is: its client area, not one of its children.
constexpr DWORD kClient = static_cast<DWORD>(OBJID_CLIENT);
constexpr DWORD kSelf = CHILDID_SELF;

// COM, from ole32.dll in the system folder. It is loaded once and kept, as an import would be:
// a thread that used COM may hold on to it until the process ends.
struct Ole32 {
  decltype(&CoInitializeEx) enter = nullptr;
  decltype(&CoUninitialize) leave = nullptr;
  decltype(&CoCreateInstance) create = nullptr;
};
Ole32 g_ole32;
bool g_ole32Tried = false;

template <typename Function>
void Find(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Null where ole32.dll or one of its functions cannot be had.
const Ole32* LoadOle32() {
  if (!g_ole32Tried) {
    g_ole32Tried = true;
    std::wstring folder = SystemFolder();
    if (folder.empty()) return nullptr;
    if (HMODULE module = LoadLibraryW((folder + L"\\ole32.dll").c_str())) {
      Find(module, "CoInitializeEx", g_ole32.enter);
      Find(module, "CoUninitialize", g_ole32.leave);
      Find(module, "CoCreateInstance", g_ole32.create);
    }
  }
  return g_ole32.enter && g_ole32.leave && g_ole32.create ? &g_ole32 : nullptr;
}

IAccPropServices* ComAccPropServices() {
  const Ole32* ole32 = LoadOle32();
  void* service = nullptr;
  if (!ole32 || FAILED(ole32->create(kAccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER,
                                     kAccPropServicesInterface, &service))) {
    return nullptr;
  }
  return static_cast<IAccPropServices*>(service);
}

AccPropServicesSource g_source = ComAccPropServices;

// A combo box's edit field: the window that takes the focus, so the one a screen reader names
// first. Null for any other control.
HWND FieldOf(HWND control) {
  COMBOBOXINFO parts{};
  parts.cbSize = sizeof parts;
  return GetComboBoxInfo(control, &parts) ? parts.hwndItem : nullptr;
}

}  // namespace

void SetAccPropServicesSource(AccPropServicesSource source) {
  g_source = source ? source : ComAccPropServices;
}

ControlAnnotations::ControlAnnotations() = default;
ControlAnnotations::~ControlAnnotations() { Clear(); }

void ControlAnnotations::Annotate(HWND window) {
  if (service_ || comEntered_) return;  // once
  if (const Ole32* ole32 = LoadOle32()) {
    // S_FALSE: COM was entered on this thread already; each success is matched by one leave.
    comEntered_ = SUCCEEDED(ole32->enter(nullptr, COINIT_APARTMENTTHREADED));
  }
  service_.reset(g_source());
  if (!service_) return;
  for (const ControlDescription& entry : kMainWindow.controls) {
    std::optional<AccessibleDescription> told = AccessibleFor(entry);
    HWND control = GetDlgItem(window, entry.id);
    if (!told || !control) continue;
    std::wstring name = told->name ? WideFrom(told->name, kTextCodePage) : WindowText(control);
    NameControl(control, name.c_str(), told->role);
    if (HWND field = FieldOf(control)) NameControl(field, name.c_str(), told->role);
  }
}

void ControlAnnotations::NameControl(HWND control, const wchar_t* name, int role) {
  annotated_.push_back(control);
  service_.get()->SetHwndPropStr(control, kClient, kSelf, kNameProperty, name);
  if (role == 0) return;
  VARIANT value{};
  value.vt = VT_I4;
  value.lVal = role;
  service_.get()->SetHwndProp(control, kClient, kSelf, kRoleProperty, value);
}

void ControlAnnotations::CaptionChanged(HWND label) {
  if (!service_ || std::find(annotated_.begin(), annotated_.end(), label) == annotated_.end()) return;
  service_.get()->SetHwndPropStr(label, kClient, kSelf, kNameProperty, WindowText(label).c_str());
}

void ControlAnnotations::Clear() {
  const MSAAPROPID properties[] = {kNameProperty, kRoleProperty};
  for (HWND control : annotated_) {
    service_.get()->ClearHwndProps(control, kClient, kSelf, properties, std::size(properties));
  }
  annotated_.clear();
  service_.reset();
  if (comEntered_) g_ole32.leave();
  comEntered_ = false;
}
