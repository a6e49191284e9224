// The lookup request: a click on 按钮1 becomes one run of
//   nslookup -type=<record type> <domain> <resolver>
// through the command interpreter, and what nslookup printed goes into 编辑框2, framed by two
// status texts in 标签4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/controls.h"
#include "common/text.h"
#include "lookup/console.h"

inline constexpr char kRunningStatus[] = "正在查询中，请稍候......";
inline constexpr char kFinishedStatus[] = "完成查询，以下为查询结果!!";
inline constexpr char kRefusedStatus[] = "查询未执行：输入含有特殊字符";
inline constexpr char kTooLongStatus[] = "查询未执行：命令行过长";
inline constexpr char kStartFailedStatus[] = "查询失败：无法启动命令解释器";
inline constexpr char kWaitFailedStatus[] = "查询失败：等待命令结束时出错";

// The first character, read in code page 936, that the command interpreter would act on:
// & | < > ^ % ! " or a byte below 0x20, shown as itself or as 0x and two hex digits. A byte
// 0x81-0xFE and the byte after it form one character, so a trail byte that happens to equal
// '|' or '^' does not count.
std::optional<Text> FirstUnsafeCharacter(std::string_view text);

// "nslookup -type=" type " " domain " " resolver, joined byte for byte.
Text BuildLookupCommand(const Text& recordType, const Text& domain, const Text& resolver);

// Why a lookup was not run: a character the interpreter would act on (`character`), or one that
// cannot reach nslookup as itself (`character` empty: code page 936 has no bytes for it), in the
// box that the user knows by `boxName`.
Text RefusalMessage(const Text& character, std::string_view boxName);
// Why a lookup was not run: its command line has `length` characters, the interpreter takes
// at most `limit`.
Text TooLongMessage(std::size_t length, std::size_t limit);
// Why it failed: `what` went wrong with `commandLine`; the error's code and the system's wording.
Text FailureMessage(const char* what, const Text& commandLine, std::uint32_t error,
                    const Text& systemMessage);

// The clicks of one window, in order, and which of them last wrote 编辑框2. A lookup that ends
// after a later click has written its result there leaves the box alone: lookups nest, so they
// end in the reverse order of their clicks, and the newest answer must be the one that stays.
struct ClickOrder {
  unsigned long clicks = 0;
  unsigned long shown = 0;  // the click whose result 编辑框2 holds; 0 before any
};

enum class LookupOutcome { Shown, Refused, TooLong, StartFailed, WaitFailed, Abandoned };

// Reads the record type and resolver itself, refuses input that the interpreter would act on or
// that cannot reach nslookup as typed, and a command line longer than the interpreter takes,
// runs the lookup and writes its result into 编辑框2 unless a later click has written there first
// (`click` is this lookup's number in `order`). Writes nothing once the window is gone.
LookupOutcome LookupRecords(Controls& ui, ConsoleHost& host, ClickOrder& order,
                            unsigned long click, const Text& domain);

// The click handler of 按钮1.
void OnQueryClicked(Controls& ui, ConsoleHost& host, ClickOrder& order);
