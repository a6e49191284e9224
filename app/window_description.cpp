#include "app/window_description.h"

namespace {

constexpr PixelRect Rect(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

constexpr const char* kResolvers[] = {"202.96.134.133", "114.114.114.114", "8.8.8.8",
                                      "119.29.29.29",   "202.96.128.166",  "192.168.3.5"};
constexpr const char* kRecordTypes[] = {"MX", "A", "CNAME", "NS"};

using K = ControlKind;
using F = FontChoice;
using E = TextEffect;

// Each row: id, name, kind, rectangle, visible, tab place, text, list, font, text colour,
// background, effect, spoken name.
constexpr ControlDescription kControls[] = {
    {时钟1, "时钟1", K::Timer, Rect(264, 48, 26, 26), false, 0, "", {}, F::DefaultGui, kBlack,
     kButtonFace, E::None, nullptr},
    {组合框2, "组合框2", K::ComboBox, Rect(344, 48, 48, 20), true, 5, "MX", kRecordTypes,
     F::DefaultGui, kBlack, kWhite, E::None, "记录类型"},
    {标签4, "标签4", K::Label, Rect(16, 72, 528, 24), true, 0, "", {}, F::DefaultGui, kBlue,
     kButtonFace, E::Raised, nullptr},
    {标签3, "标签3", K::Label, Rect(13, 46, 71, 24), true, 0, "解析DNS选择:", {}, F::DefaultGui,
     kBlack, kButtonFace, E::None, nullptr},
    {标签2, "标签2", K::Label, Rect(16, 8, 80, 32), true, 0, "查询的域名:", {}, F::DefaultGui,
     kBlack, kButtonFace, E::None, nullptr},
    {标签1, "标签1", K::Label, Rect(256, 48, 80, 16), true, 0, "DNS所属运营商", {}, F::DefaultGui,
     kRed, kButtonFace, E::None, nullptr},
    {编辑框2, "编辑框2", K::ManyLineEdit, Rect(16, 96, 464, 288), true, 4, "", {}, F::DefaultGui,
     kBlack, kWhite, E::None, "查询结果"},
    {按钮1, "按钮1", K::Button, Rect(408, 8, 72, 56), true, 3, "查询", {}, F::Bold, kBlack,
     kButtonFace, E::None, nullptr},
    {组合框1, "组合框1", K::ComboBox, Rect(96, 48, 152, 20), true, 2, "114.114.114.114", kResolvers,
     F::DefaultGui, kBlack, kWhite, E::None, "解析DNS选择"},
    {编辑框1, "编辑框1", K::OneLineEdit, Rect(96, 8, 296, 32), true, 1, "example.com", {},
     F::DefaultGui, kBlack, kWhite, E::None, "查询的域名"},
};

}  // namespace

const WindowDescription kMainWindow = {
    "Dravelo by:Tovric", 502, 421, kButtonFace, "DEFAULT_ICON", kControls,
};

std::optional<AccessibleDescription> AccessibleFor(const ControlDescription& control) {
  bool label = control.kind == ControlKind::Label;
  if (!label && !control.spokenName) return std::nullopt;
  return AccessibleDescription{control.spokenName, label ? kRoleStaticText : 0};
}

const ControlDescription* Describe(int id) {
  for (const ControlDescription& c : kControls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}
