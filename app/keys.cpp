#include "app/keys.h"

#include <climits>

KeyAction DecideKey(const KeyPress& key, int focused, bool listOpen) {
  bool noCtrlAlt = !key.control && !key.alt;
  if (key.virtualKey == kVkTab && noCtrlAlt) {
    return key.shift ? KeyAction::FocusPrevious : KeyAction::FocusNext;
  }
  if (!noCtrlAlt || key.shift) return KeyAction::PassOn;
  if (key.virtualKey == kVkEscape) return listOpen ? KeyAction::CloseList : KeyAction::CloseWindow;
  if (key.virtualKey == kVkReturn) return focused == 编辑框2 ? KeyAction::PassOn : KeyAction::Swallow;
  return KeyAction::PassOn;
}

std::optional<ControlId> NextInTabOrder(std::span<const ControlDescription> controls, int focused,
                                        bool forward) {
  // `a` comes before `b` in the direction of travel.
  auto before = [forward](int a, int b) { return forward ? a < b : a > b; };
  int from = forward ? 0 : INT_MAX;  // outside the order: before the first, or after the last
  for (const ControlDescription& c : controls) {
    if (c.id == focused && c.tabPlace != 0) from = c.tabPlace;
  }
  const ControlDescription* first = nullptr;  // where the order starts again
  const ControlDescription* next = nullptr;   // the nearest place past `from`
  for (const ControlDescription& c : controls) {
    if (c.tabPlace == 0) continue;
    if (!first || before(c.tabPlace, first->tabPlace)) first = &c;
    if (before(from, c.tabPlace) && (!next || before(c.tabPlace, next->tabPlace))) next = &c;
  }
  if (!next) next = first;
  if (!next) return std::nullopt;
  return next->id;
}
