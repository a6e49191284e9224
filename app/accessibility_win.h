// Names and roles for screen readers (AccessibleFor, from the window description), given through
// Active Accessibility's Dynamic Annotation (IAccPropServices), which UI Automation bridges to;
// and a label's new caption announced as a name change.
//
// oleacc.dll, which serves the annotations, is not one of Windows' KnownDLLs: a static import of
// it, or a LoadLibrary by its bare name, would load an oleacc.dll planted beside dravelo.exe. So
// the tool asks COM for the service: CoCreateInstance loads the server registered for it, by its
// full path in the system folder. ole32.dll, which COM lives in, is loaded at run time by its
// full path in the system folder too, after the window is shown, so start-up does not wait for it.
//
// None of it is needed for the tool to work: where a step fails (Windows without Dynamic
// Annotation, or Wine, whose every IAccPropServices method answers E_NOTIMPL), the controls keep
// the names the system gives them, and name changes are still announced.
#pragma once

#include <windows.h>

#include <vector>

#include "common/unique_handle_win.h"

struct IAccPropServices;

// Where the annotation service comes from: COM's (null), or a test's stand-in that returns a new
// reference.
using AccPropServicesSource = IAccPropServices* (*)();
void SetAccPropServicesSource(AccPropServicesSource source);

// The annotations of one window's controls. Lives on the window's thread.
class ControlAnnotations {
 public:
  ControlAnnotations();
  ~ControlAnnotations();
  ControlAnnotations(const ControlAnnotations&) = delete;
  ControlAnnotations& operator=(const ControlAnnotations&) = delete;

  // Gives every control that AccessibleFor names its name and role.
  void Annotate(HWND window);
  // A label's caption changed: the name it was given follows it.
  void CaptionChanged(HWND label);
  // Takes every annotation off again and lets the service and COM go; before the window goes.
  void Clear();

 private:
  // Gives one control its name, and its role unless that is 0 (the system's own).
  void NameControl(HWND control, const wchar_t* name, int role);

  bool comEntered_ = false;  // this object entered COM on its thread, and leaves it in Clear
  UniqueCom<IAccPropServices> service_;
  std::vector<HWND> annotated_;
};
