#include "app/keys.h"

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

namespace {

// How many steps round the tab order it is from tab place `from` to tab place `to`, going
// forward or backward. Place 0 (outside the order) stands before the first and after the last.
int StepsBetween(int from, int to, int round, bool forward) {
  int steps = ((forward ? to - from : from - to) % round + round) % round;
  return steps == 0 ? round : steps;  // the control itself comes round last
}

}  // namespace

std::optional<ControlId> NextInTabOrder(std::span<const ControlDescription> controls, int focused,
                                        bool forward) {
  int from = 0, round = 1;
  for (const ControlDescription& c : controls) {
    if (c.id == focused) from = c.tabPlace;
    if (c.tabPlace >= round) round = c.tabPlace + 1;
  }
  const ControlDescription* next = nullptr;
  for (const ControlDescription& c : controls) {
    if (c.tabPlace == 0) continue;
    if (!next || StepsBetween(from, c.tabPlace, round, forward) <
                     StepsBetween(from, next->tabPlace, round, forward)) {
      next = &c;
    }
  }
  if (!next) return std::nullopt;
  return next->id;
}
