// What the real main window tells screen readers. Wine's annotation service answers E_NOTIMPL to
// everything and nothing here can read a name as a screen reader does, so a stand-in for the
// service records what the window gives it; the window's name-change events are caught with a
// WinEvent hook in the window's process, as a screen reader's helper catches them.
#include <windows.h>
#include <initguid.h>  // the SDK's own PROPID_ACC_NAME and PROPID_ACC_ROLE, to check the tool's against
#include <oleacc.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/accessibility_win.h"
#include "app/event_pump_win.h"
#include "app/main_window_win.h"
#include "app/window_description.h"
#include "lookup/lookup_request.h"
#include "tests/win/win_test_support.h"

namespace {

// Records every annotation; answers every other method as Wine does.
class RecordingService : public IAccPropServices {
 public:
  struct Annotation {
    HWND control;
    DWORD object, child;
    GUID property;
    std::wstring text;  // a name
    LONG number;        // a role
  };
  std::vector<Annotation> given;
  std::vector<Annotation> cleared;  // one per property taken off a control that still exists
  LONG references = 0;

  HRESULT WINAPI QueryInterface(REFIID iid, void** out) override {
    *out = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IAccPropServices) ? this : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG WINAPI AddRef() override { return static_cast<ULONG>(++references); }
  ULONG WINAPI Release() override { return static_cast<ULONG>(--references); }

  HRESULT WINAPI SetHwndProp(HWND hwnd, DWORD object, DWORD child, MSAAPROPID property, VARIANT value) override {
    given.push_back({hwnd, object, child, property, L"", value.vt == VT_I4 ? value.lVal : -1});
    return S_OK;
  }
  HRESULT WINAPI SetHwndPropStr(HWND hwnd, DWORD object, DWORD child, MSAAPROPID property, LPCWSTR text) override {
    given.push_back({hwnd, object, child, property, text, 0});
    return S_OK;
  }
  HRESULT WINAPI ClearHwndProps(HWND hwnd, DWORD object, DWORD child, const MSAAPROPID* properties, int count) override {
    // Taken off a control that still exists, or the service cannot find what it holds for it.
    for (int i = 0; i < count; ++i) {
      if (IsWindow(hwnd)) cleared.push_back({hwnd, object, child, properties[i], L"", 0});
    }
    return S_OK;
  }

  HRESULT WINAPI SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT WINAPI SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override { return E_NOTIMPL; }
  HRESULT WINAPI ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override { return E_NOTIMPL; }
  HRESULT WINAPI ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT WINAPI SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int, IAccPropServer*, AnnoScope) override { return E_NOTIMPL; }
  HRESULT WINAPI ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override { return E_NOTIMPL; }
  HRESULT WINAPI ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
  HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*, DWORD*) override { return E_NOTIMPL; }

  // The name and the role given to `control` last; an empty name and role 0 where none was.
  std::wstring NameOf(HWND control) const { return Last(control, PROPID_ACC_NAME).text; }
  LONG RoleOf(HWND control) const { return Last(control, PROPID_ACC_ROLE).number; }
  int NamesGivenTo(HWND control) const {
    int n = 0;
    for (const Annotation& a : given) n += a.control == control && IsEqualGUID(a.property, PROPID_ACC_NAME);
    return n;
  }

 private:
  Annotation Last(HWND control, const GUID& property) const {
    Annotation found{};
    for (const Annotation& a : given) {
      if (a.control == control && IsEqualGUID(a.property, property)) found = a;
    }
    return found;
  }
};

RecordingService* g_service = nullptr;
IAccPropServices* GiveRecordingService() {
  if (!g_service) return nullptr;
  g_service->AddRef();
  return g_service;
}

// The name changes a screen reader is told of, in order, each with the name the service held for
// that control when it was told (a hook in the tool's process runs while the tool announces).
struct NameChange {
  HWND control;
  std::wstring name;
  bool operator==(const NameChange&) const = default;
};
void PrintTo(const NameChange& change, std::ostream* out) {
  char name[256] = {};
  WideCharToMultiByte(CP_UTF8, 0, change.name.c_str(), -1, name, sizeof name, nullptr, nullptr);
  *out << change.control << " named \"" << name << "\"";
}
std::vector<NameChange> g_nameChanges;
void CALLBACK OnNameChange(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
  if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF) {
    g_nameChanges.push_back({hwnd, g_service ? g_service->NameOf(hwnd) : L""});
  }
}
HWINEVENTHOOK HookNameChanges() {
  return SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, GetModuleHandleW(nullptr),
                         OnNameChange, GetCurrentProcessId(), 0, WINEVENT_INCONTEXT);
}

std::wstring Wide(const char* text) {
  wchar_t wide[256] = {};
  MultiByteToWideChar(936, 0, text, -1, wide, 256);
  return wide;
}

class ScreenReaderNames : public ::testing::Test {
 protected:
  void SetUp() override {
    g_service = &service_;
    SetAccPropServicesSource(GiveRecordingService);
    g_nameChanges.clear();
    hook_ = HookNameChanges();
    ForgetQuitRequest();
    window_ = CreateMainWindow(GetModuleHandleW(nullptr));
    ASSERT_TRUE(window_);
    PumpPendingEvents();
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    PumpPendingEvents();
    ForgetQuitRequest();
    UnhookWinEvent(hook_);
    SetAccPropServicesSource(nullptr);
    g_service = nullptr;
  }
  HWND Control(ControlId id) const { return GetDlgItem(window_, id); }
  static HWND FieldOf(HWND combo) {
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    GetComboBoxInfo(combo, &parts);
    return parts.hwndItem;
  }
  // Lets the hook's events arrive.
  static void Deliver() {
    for (int i = 0; i < 5; ++i) {
      PumpPendingEvents();
      Sleep(10);
    }
  }

  RecordingService service_;
  HWINEVENTHOOK hook_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(ScreenReaderNames, EveryBoxIsNamedAndEveryLabelIsStaticTextNamedByItsCaption) {
  struct Expected {
    ControlId id;
    const char* name;
    LONG role;  // 0: the system's own
  };
  const Expected expected[] = {
      {编辑框1, "查询的域名", 0}, {组合框1, "解析DNS选择", 0}, {组合框2, "记录类型", 0},
      {编辑框2, "查询结果", 0},   {标签1, "DNS所属运营商", ROLE_SYSTEM_STATICTEXT},
      {标签2, "查询的域名:", ROLE_SYSTEM_STATICTEXT}, {标签3, "解析DNS选择:", ROLE_SYSTEM_STATICTEXT},
      {标签4, "", ROLE_SYSTEM_STATICTEXT},
  };
  for (const Expected& e : expected) {
    HWND control = Control(e.id);
    EXPECT_EQ(service_.NamesGivenTo(control), 1) << e.id;
    EXPECT_EQ(service_.NameOf(control), Wide(e.name)) << e.id;
    EXPECT_EQ(service_.RoleOf(control), e.role) << e.id;
    if (HWND field = FieldOf(control)) {
      EXPECT_EQ(service_.NameOf(field), Wide(e.name)) << e.id << "'s edit field, which takes the focus";
    }
  }
  for (const RecordingService::Annotation& a : service_.given) {
    EXPECT_EQ(a.object, static_cast<DWORD>(OBJID_CLIENT)) << "the control itself";
    EXPECT_EQ(a.child, static_cast<DWORD>(CHILDID_SELF)) << "the control itself";
  }
  EXPECT_EQ(service_.NamesGivenTo(Control(按钮1)), 0) << "the button's caption is its name";
}

TEST_F(ScreenReaderNames, AStatusThatChangesIsAnnouncedOnceItsNameFollows) {
  Controls& controls = ControlsOf(window_);
  HWND status = Control(标签4);
  controls.WriteCaption(标签4, Text(kRunningStatus));
  Deliver();
  ASSERT_EQ(g_nameChanges, (std::vector<NameChange>{{status, Wide(kRunningStatus)}}));
  // The same caption again repaints the label but changes no name.
  ValidateRect(status, nullptr);
  controls.WriteCaption(标签4, Text(kRunningStatus));
  EXPECT_TRUE(GetUpdateRect(status, nullptr, FALSE)) << "a written caption always repaints";
  Deliver();
  EXPECT_EQ(g_nameChanges.size(), 1u);
  EXPECT_EQ(service_.NamesGivenTo(status), 2) << "once at start, once for the change";
  controls.WriteCaption(标签4, Text(kFinishedStatus));
  Deliver();
  EXPECT_EQ(g_nameChanges, (std::vector<NameChange>{{status, Wide(kRunningStatus)},
                                                    {status, Wide(kFinishedStatus)}}));
}

TEST_F(ScreenReaderNames, TheWindowTakesEveryAnnotationOffAndLetsTheServiceGoWhenItCloses) {
  std::vector<HWND> annotated;
  for (const RecordingService::Annotation& a : service_.given) annotated.push_back(a.control);
  DestroyWindow(window_);
  PumpPendingEvents();
  for (HWND control : annotated) {
    int names = 0, roles = 0;
    for (const RecordingService::Annotation& c : service_.cleared) {
      if (c.control != control) continue;
      names += IsEqualGUID(c.property, PROPID_ACC_NAME);
      roles += IsEqualGUID(c.property, PROPID_ACC_ROLE);
    }
    EXPECT_EQ(names, 1) << "the name of " << control;
    EXPECT_EQ(roles, 1) << "the role of " << control;
  }
  EXPECT_EQ(service_.references, 0);
}

TEST(ScreenReaderNamesWithoutTheService, CaptionChangesAreStillAnnounced) {
  SetAccPropServicesSource([]() -> IAccPropServices* { return nullptr; });
  g_nameChanges.clear();
  HWINEVENTHOOK hook = HookNameChanges();
  ForgetQuitRequest();
  HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
  ASSERT_TRUE(window);
  PumpPendingEvents();
  ControlsOf(window).WriteCaption(标签4, Text(kRunningStatus));
  for (int i = 0; i < 5; ++i) {
    PumpPendingEvents();
    Sleep(10);
  }
  EXPECT_EQ(g_nameChanges, (std::vector<NameChange>{{GetDlgItem(window, 标签4), L""}}));
  DestroyWindow(window);
  PumpPendingEvents();
  ForgetQuitRequest();
  UnhookWinEvent(hook);
  SetAccPropServicesSource(nullptr);
}

TEST(ScreenReaderNamesFromTheSystem, ComeFromTheSystemFoldersOleacc) {
  // Wine's service refuses every annotation; what shows here is that the tool asked COM for it
  // and COM loaded the system's DLL.
  ForgetQuitRequest();
  HWND window = CreateMainWindow(GetModuleHandleW(nullptr));
  ASSERT_TRUE(window);
  PumpPendingEvents();
  wchar_t loaded[MAX_PATH] = L"", system[MAX_PATH] = L"";
  if (HMODULE oleacc = GetModuleHandleW(L"oleacc.dll")) GetModuleFileNameW(oleacc, loaded, MAX_PATH);
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(_wcsicmp(loaded, (std::wstring(system) + L"\\oleacc.dll").c_str()), 0) << "loaded: " << loaded;
  EXPECT_TRUE(IsWindowVisible(window));
  DestroyWindow(window);
  PumpPendingEvents();
  ForgetQuitRequest();
}

}  // namespace
