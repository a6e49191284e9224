/*
 * Turns a click on 按钮1 into one nslookup run through the console host and reports the outcome in
 * 编辑框2 and 标签4. OnQueryClicked numbers the click, shows the running status and hands the domain to
 * LookupRecords. LookupRecords reads the other two boxes, refuses input that is unsafe or cannot
 * be represented before anything runs, and passes the joined command line to RunConsoleCommand.
 * Every write to 编辑框2 goes through TakeOutputBox, so the shared ClickOrder decides whose result
 * stays.
 */
#include "lookup/lookup_request.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "lookup/command_runner.h"

namespace {

// A count or an error code in decimal digits.
std::string Decimal(unsigned long value) {
  // 24 bytes hold the 20 digits of the largest 64-bit unsigned long plus the terminator.
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lu", value);
  return digits;
}

bool IsUnsafeByte(unsigned char byte) {
  // A 0 byte is caught by the first test before strchr, which would also match it as the list's
  // terminator.
  return byte < 0x20 || std::strchr("&|<>^%!\"", byte) != nullptr;
}

Text ShowCharacter(unsigned char byte) {
  // Only bytes found unsafe reach here, so this branch shows one of the listed characters; a
  // control byte such as 10 becomes "0x0A".
  if (byte >= 0x20) return Text(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  return Text(hex);
}

struct CheckedBox {
  ControlId id;
  const Text& text;
};

// Why the boxes cannot go into a command line, or nothing when they can. A message names the box
// as the window does.
std::optional<Text> Refusal(Controls& ui, const Text& domain, const Text& recordType,
                            const Text& resolver) {
  // The boxes are checked in this order, and within each box operators come before unrepresentable
  // characters, so the refusal names the first box with any problem.
  for (const CheckedBox& box : {CheckedBox{编辑框1, domain}, CheckedBox{组合框2, recordType},
                                CheckedBox{组合框1, resolver}}) {
    if (std::optional<Text> unsafe = FirstUnsafeCharacter(box.text.view())) {
      return RefusalMessage(*unsafe, ui.NameOf(box.id).view());
    }
    // kNoSuchCharacter stands where the text had a character that code page 936 has no bytes for;
    // it would not reach nslookup as typed.
    if (box.text.view().find(kNoSuchCharacter) != std::string_view::npos) {
      return RefusalMessage(Text(), ui.NameOf(box.id).view());
    }
  }
  return std::nullopt;
}

// Whether click `click` may write 编辑框2: no later click's result is there yet.
bool TakeOutputBox(ClickOrder& order, unsigned long click) {
  // Example: click 2 wrote first, then click 1 ends: 2 > 1, so click 1 is dropped. Click 3 then
  // writes because 2 ≤ 3. A click may write again over its own result.
  if (order.shown > click) return false;
  order.shown = click;
  return true;
}

void ShowResult(Controls& ui, ClickOrder& order, unsigned long click, const Text& text) {
  if (TakeOutputBox(order, click)) ui.WriteText(编辑框2, text);
}

}  // namespace

std::optional<Text> FirstUnsafeCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    // A lead byte at the very end has no trail byte and is tested alone.
    if (IsLeadByte(byte) && i + 1 < text.size()) {
      ++i;  // the trail byte belongs to this character
      continue;
    }
    if (IsUnsafeByte(byte)) return ShowCharacter(byte);
  }
  return std::nullopt;
}

Text BuildLookupCommand(const Text& recordType, const Text& domain, const Text& resolver) {
  return Text("nslookup -type=") + recordType.view() + " " + domain.view() + " " + resolver.view();
}

Text RefusalMessage(const Text& character, std::string_view boxName) {
  if (character.empty()) {
    return Text("输入中含有无法原样传给 nslookup 的字符（") + boxName + "），查询未执行。";
  }
  return Text("输入中含有命令解释器的特殊字符“") + character.view() + "”（" + boxName +
         "），查询未执行。";
}

Text TooLongMessage(std::size_t length, std::size_t limit) {
  return Text("命令行长度为 ") + Decimal(length) + " 个字符，超过命令解释器允许的 " +
         Decimal(limit) + " 个字符，查询未执行。";
}

Text FailureMessage(const char* what, const Text& commandLine, std::uint32_t error,
                    const Text& systemMessage) {
  return Text(what) + "：" + commandLine.view() + "\r\n错误代码 " + Decimal(error) + "：" +
         systemMessage.view();
}

LookupOutcome LookupRecords(Controls& ui, ConsoleHost& host, ClickOrder& order,
                            unsigned long click, const Text& domain) {
  Text recordType = ui.ReadText(组合框2);
  Text resolver = ui.ReadText(组合框1);
  if (std::optional<Text> refusal = Refusal(ui, domain, recordType, resolver)) {
    ShowResult(ui, order, click, *refusal);
    return LookupOutcome::Refused;
  }
  // Window events are dispatched while this waits, so a later click can run and finish its own
  // lookup before this call returns; that is why every write below goes through TakeOutputBox.
  RunResult run = RunConsoleCommand(BuildLookupCommand(recordType, domain, resolver), host);
  switch (run.status) {
    case RunStatus::Abandoned:
      return LookupOutcome::Abandoned;
    case RunStatus::TooLong:
      ShowResult(ui, order, click, TooLongMessage(run.lineLength, run.lineLimit));
      return LookupOutcome::TooLong;
    case RunStatus::StartFailed:
      ShowResult(ui, order, click, FailureMessage("无法启动命令", run.commandLine, run.error,
                                                  host.SystemMessage(run.error)));
      return LookupOutcome::StartFailed;
    case RunStatus::WaitFailed:
      ShowResult(ui, order, click, FailureMessage("等待命令结束时出错", run.commandLine, run.error,
                                                  host.SystemMessage(run.error)));
      return LookupOutcome::WaitFailed;
    case RunStatus::Finished:
      break;
  }
  // The raw bytes are converted using the console's output code page, not the code page used for
  // the input boxes.
  if (TakeOutputBox(order, click)) ui.WriteOutput(编辑框2, run.output, host.OutputCodePage());
  return LookupOutcome::Shown;
}

void OnQueryClicked(Controls& ui, ConsoleHost& host, ClickOrder& order) {
  // Click numbers start at 1, so ClickOrder::shown of 0 can never block the first result.
  unsigned long click = ++order.clicks;
  // Each outcome below replaces this status, except Abandoned, which leaves the controls
  // untouched.
  ui.WriteCaption(标签4, kRunningStatus);
  Text domain = ui.ReadText(编辑框1);
  switch (LookupRecords(ui, host, order, click, domain)) {
    case LookupOutcome::Shown:
      ui.WriteCaption(标签4, kFinishedStatus);
      break;
    case LookupOutcome::Refused:
      ui.WriteCaption(标签4, kRefusedStatus);
      break;
    case LookupOutcome::TooLong:
      ui.WriteCaption(标签4, kTooLongStatus);
      break;
    case LookupOutcome::StartFailed:
      ui.WriteCaption(标签4, kStartFailedStatus);
      break;
    case LookupOutcome::WaitFailed:
      ui.WriteCaption(标签4, kWaitFailedStatus);
      break;
    case LookupOutcome::Abandoned:
      break;  // the controls are gone
  }
}
