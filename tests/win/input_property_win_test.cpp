// Every input ends: random inputs through the whole input path, in the real main window.
//
// Each run types random inputs into 编辑框1, 组合框2 and 组合框1 by window messages (WM_SETTEXT, as
// a paste puts text there, or WM_CHAR unit by unit, as keys do), clicks 按钮1 with BM_CLICK
// so that the window's own click handler runs, and checks that the lookup ends within a bound in
// one of two ways:
//   refused: the refusal's status and message, and no child started; or
//   run: the child's whole command line, as the stand-in nslookup.exe in tests\echo-hex
//   received it and printed it (four hex digits per UTF-16 unit), is "nslookup -type=" type " "
//   domain " " resolver exactly as typed, which is the same characters as their code page 936
//   bytes.
// Which of the two, and with which texts, an oracle here decides from the characters typed: a
// character the interpreter acts on (& | < > ^ % ! " or a control character below 0x20) in the
// first box that has one, in the order 编辑框1, 组合框2, 组合框1; else a character that code page
// 936 cannot hold (the oracle knows every character the code page decodes to); else a command line
// ("cmd.exe /d /c " included) longer than 8191 UTF-16 units; else it runs.
//
// The inputs mix ASCII metacharacters, characters of code page 936 (some whose trail byte looks
// like | ^ \ or @) and outside it (Hangul, emoji, other scripts), full-width forms, surrogate
// pairs, lone surrogates, combining marks, U+FFFD, control characters, blanks at the ends and
// inside, and lengths from empty to far past the limit, weighted so that a fair share runs.
//
// ctest runs it once per locale (DRAVELO_LOCALE: 936, 1252, 950, 65001) at both widths. The run
// prints its seed first: DRAVELO_PROPERTY_SEED when set, else one from the clock; and tries
// DRAVELO_PROPERTY_COUNT inputs (default kDefaultCount). A failure prints the seed and the input,
// each box in hex (a run of one unit as UNIT*COUNT), and stops. To run it again, at the width
// and locale it failed at, with at least as many inputs as the failure's number:
//   tests/input-property.sh -s SEED -n COUNT -w win64 -l zh_CN.UTF-8
// The script also runs many more inputs than the test command does.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/event_pump_win.h"
#include "app/main_window_win.h"
#include "app/window_description.h"
#include "common/system_win.h"
#include "lookup/console_win.h"
#include "tests/win/stand_in_console.h"
#include "tests/win/win_test_support.h"

namespace {

constexpr int kDefaultCount = 150;  // about 15 s; tests/input-property.sh runs more
constexpr DWORD kPerInputMs = 15000;  // a lookup of the echo stand-in takes well under a second
constexpr std::size_t kLineLimit = 8191;
constexpr std::size_t kFixedUnits = 14 + 15 + 2;  // "cmd.exe /d /c ", "nslookup -type=", two blanks

// --- the inputs ---------------------------------------------------------------------------------

// splitmix64: the same numbers from a seed on every build.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return n ? static_cast<std::size_t>(Next() % n) : 0; }
  bool Percent(int p) { return Below(100) < static_cast<std::size_t>(p); }
  template <typename T>
  const T& Pick(const std::vector<T>& from) { return from[Below(from.size())]; }

 private:
  std::uint64_t state_;
};

// What code page 936 can hold, as this system's own table decodes it: every unit that one byte,
// or a lead byte 0x81-0xFE with a trail byte 0x40-0xFE, decodes to.
struct CodePage936 {
  std::vector<bool> holds = std::vector<bool>(0x10000, false);
  std::vector<std::wstring> characters;  // all of them beyond ASCII
  std::vector<std::wstring> lookalikeTrail;  // two-byte ones whose trail byte is | ^ \ ` or @

  CodePage936() {
    for (int b = 1; b < 0x100; ++b) Add(static_cast<char>(b), 0);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail != 0x7F) Add(static_cast<char>(lead), static_cast<char>(trail));
      }
    }
  }

 private:
  void Add(char first, char second) {
    char bytes[2] = {first, second};
    wchar_t unit[2];
    int length = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, second ? 2 : 1, unit, 2);
    if (length != 1) return;
    if (!holds[unit[0]] && unit[0] >= 0x80) characters.emplace_back(1, unit[0]);
    holds[unit[0]] = true;
    if (second && std::strchr("|^\\`@", second)) lookalikeTrail.emplace_back(1, unit[0]);
  }
};

const CodePage936& Table() {
  static const CodePage936 table;
  return table;
}

std::vector<std::wstring> Split(const std::wstring& units) {
  std::vector<std::wstring> split;
  for (wchar_t unit : units) split.emplace_back(1, unit);
  return split;
}

std::vector<std::wstring> Range(wchar_t first, wchar_t last) {
  std::vector<std::wstring> range;
  for (wchar_t unit = first; unit <= last; ++unit) range.emplace_back(1, unit);
  return range;
}

// Characters that the interpreter leaves alone, and that code page 936 holds by its definition
// (ASCII); whether the others below are held is the oracle's business, not the generator's.
const std::vector<std::wstring> kPlainAscii = Split(
    L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:/\\#$'()*+,;=?@[]{}`~");
const std::vector<std::wstring> kActedOn = Split(L"&|<>^%!\"");
const std::vector<std::wstring> kControls = [] {
  std::vector<std::wstring> controls = Range(1, 0x1F);
  controls.emplace_back(1, wchar_t{0x7F});
  return controls;
}();
const std::vector<std::wstring> kBlanks = {L" ", L" ", L" ", L"\u3000"};  // U+3000: 936's own blank
const std::vector<std::wstring> kChosen936 = Split(L"中文电信查询域名解析网络测试éüΑЯあ€");
const std::vector<std::wstring> kFullWidth = Range(0xFF01, 0xFF5E);
const std::vector<std::wstring> kOutside = {
    L"가", L"한",                                                     // Hangul
    L"\xD83D\xDE00", L"\xD840\xDC00", L"\xD83C\xDDE8\xD83C\xDDF3",  // emoji, CJK Ext. B, a flag
    L"\xD800", L"\xDBFF", L"\xDC00", L"\xDFFF",                       // lone surrogates
    L"\u0301", L"\u0308", L"\u20DD", L"e\u0301",                      // combining marks
    L"\uFFFD", L"\u200B", L"\uFEFF", L"\u2028", L"\u0085",            // U+FFFD, invisibles, breaks
    L"\u0E01", L"\u0915", L"\u05D0",                                  // Thai, Devanagari, Hebrew
    L"\u00A0", L"\u30FB",                                             // no-break blank, middle dot
};

struct Input {
  std::wstring domain, type, resolver;
};

// One character that the oracle will let through, mostly: plain ASCII, Chinese, anything the
// code page decodes to, full-width forms, blanks.
std::wstring CleanCharacter(Random& random) {
  std::size_t roll = random.Below(100);
  if (roll < 40) return random.Pick(kPlainAscii);
  if (roll < 55) return random.Pick(kChosen936);
  if (roll < 75) return random.Pick(Table().characters);
  if (roll < 83) return random.Pick(Table().lookalikeTrail);
  if (roll < 93) return random.Pick(kFullWidth);
  return random.Pick(kBlanks);
}

std::wstring HostileCharacter(Random& random) {
  std::size_t roll = random.Below(100);
  if (roll < 30) return random.Pick(kActedOn);
  if (roll < 50) return random.Pick(kControls);
  if (roll < 85) return random.Pick(kOutside);
  return std::wstring(1, static_cast<wchar_t>(1 + random.Below(0xFFFF)));  // any unit at all
}

std::wstring CleanText(Random& random, std::size_t units) {
  std::wstring text;
  while (text.size() < units) text += CleanCharacter(random);
  if (text.size() > units) text.resize(units);  // never cuts a pair: clean ones are single units
  if (random.Percent(20)) text = random.Pick(kBlanks) + text;
  if (random.Percent(20)) text += random.Pick(kBlanks);
  return text;
}

// Lengths from empty to far past the limit. One box, mostly the domain, takes the length; "near"
// makes the whole command line exactly as long as the limit or one longer half the time, else
// within a dozen characters of it, either side.
Input Generate(Random& random) {
  enum { Empty, Short, Medium, Near, Far } size;
  std::size_t roll = random.Below(100);
  size = roll < 5 ? Empty : roll < 60 ? Short : roll < 75 ? Medium : roll < 90 ? Near : Far;
  Input in;
  std::wstring* boxes[] = {&in.domain, &in.type, &in.resolver};
  std::size_t longest = random.Percent(70) ? 0 : 1 + random.Below(2);
  std::size_t others = 0;
  for (std::size_t b = 0; b < 3; ++b) {
    if (b == longest) continue;
    *boxes[b] = CleanText(random, size == Empty ? 0 : random.Below(b == 1 ? 6 : 25));
    others += boxes[b]->size();
  }
  std::size_t nearLine =
      random.Percent(50) ? kLineLimit + random.Below(2) : kLineLimit - 12 + random.Below(25);
  std::size_t units = size == Empty    ? 0
                      : size == Short  ? random.Below(25)
                      : size == Medium ? 25 + random.Below(600)
                      : size == Near   ? nearLine - kFixedUnits - others
                                       : 8200 + random.Below(32000);
  *boxes[longest] = CleanText(random, units);
  if (size == Near) boxes[longest]->resize(units);  // without the blanks CleanText may add
  if (random.Percent(40)) {  // a few hostile characters, anywhere
    for (std::size_t n = 1 + random.Below(3); n > 0; --n) {
      // One draw per statement: the order of a call's arguments differs between the widths.
      std::wstring& box = *boxes[random.Below(3)];
      std::size_t at = random.Below(box.size() + 1);
      box.insert(at, HostileCharacter(random));
    }
  }
  return in;
}

// --- the oracle ---------------------------------------------------------------------------------

struct Expected {
  const wchar_t* status;
  std::wstring output;  // 编辑框2: the refusal's message, or the child's command line in hex
  bool runs;
  const char* kind;
};

std::wstring HexOf(const std::wstring& units) {
  std::wstring hex;
  for (wchar_t unit : units) {
    for (int shift = 12; shift >= 0; shift -= 4) hex += L"0123456789ABCDEF"[(unit >> shift) & 15];
  }
  return hex;
}

bool ActedOn(wchar_t unit) {
  return unit < 0x20 || std::wstring_view(L"&|<>^%!\"").find(unit) != std::wstring_view::npos;
}
bool Held(wchar_t unit) { return (unit < 0xD800 || unit > 0xDFFF) && Table().holds[unit]; }

// What a refusal calls a box: the name its row of the window description holds.
std::wstring NameOf(ControlId box) {
  wchar_t name[64] = {};
  MultiByteToWideChar(936, 0, Describe(box)->spokenName, -1, name, 64);
  return name;
}

Expected Oracle(const Input& in) {
  struct Box {
    const std::wstring& text;
    std::wstring name;
  };
  const Box boxes[] = {{in.domain, NameOf(编辑框1)}, {in.type, NameOf(组合框2)},
                       {in.resolver, NameOf(组合框1)}};
  for (const Box& box : boxes) {
    for (wchar_t unit : box.text) {
      if (!ActedOn(unit)) continue;
      std::wstring shown(1, unit);
      if (unit < 0x20) shown = L"0x" + HexOf(std::wstring(1, unit)).substr(2);
      return {L"查询未执行：输入含有特殊字符",
              std::wstring(L"输入中含有命令解释器的特殊字符“") + shown + L"”（" + box.name + L"），查询未执行。",
              false, "refused: acted on"};
    }
    for (wchar_t unit : box.text) {
      if (Held(unit)) continue;
      return {L"查询未执行：输入含有特殊字符",
              std::wstring(L"输入中含有无法原样传给 nslookup 的字符（") + box.name + L"），查询未执行。",
              false, "refused: not in 936"};
    }
  }
  std::size_t length = kFixedUnits + in.domain.size() + in.type.size() + in.resolver.size();
  if (length > kLineLimit) {
    return {L"查询未执行：命令行过长",
            L"命令行长度为 " + std::to_wstring(length) + L" 个字符，超过命令解释器允许的 " +
                std::to_wstring(kLineLimit) + L" 个字符，查询未执行。",
            false, "refused: too long"};
  }
  return {L"完成查询，以下为查询结果!!",
          HexOf(L"nslookup -type=" + in.type + L" " + in.domain + L" " + in.resolver), true, "ran"};
}

// --- the window ---------------------------------------------------------------------------------

const Watchdog* g_watchdog = nullptr;
Win32Console* g_console = nullptr;

// The window's own pump; once this input's watchdog has fired, the lookups end too.
void Pump() {
  PumpPendingEvents();
  if (g_watchdog && g_watchdog->Expired() && g_console) g_console->EndAllLookups();
}

// Units as hex, a run of one unit as UNIT*COUNT: lossless, and short for long inputs.
std::string Shown(const std::wstring& units) {
  std::string shown;
  for (std::size_t i = 0; i < units.size();) {
    std::size_t run = 1;
    while (i + run < units.size() && units[i + run] == units[i]) ++run;
    char item[24];
    if (run > 3) {
      std::snprintf(item, sizeof item, "%04X*%lu ", unsigned{units[i]},
                    static_cast<unsigned long>(run));
    } else {
      run = 1;
      std::snprintf(item, sizeof item, "%04X ", unsigned{units[i]});
    }
    shown += item;
    i += run;
  }
  return shown.empty() ? "(empty)" : shown;
}

std::string Describe(const Input& in) {
  return "\n  domain: " + Shown(in.domain) + "\n  type: " + Shown(in.type) +
         "\n  resolver: " + Shown(in.resolver);
}

std::uint64_t SeedOf() {
  const char* given = std::getenv("DRAVELO_PROPERTY_SEED");
  if (given) return std::strtoull(given, nullptr, 0);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return ((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime) ^
         static_cast<std::uint64_t>(counter.QuadPart) ^ GetCurrentProcessId();
}

int CountOf() {
  const char* given = std::getenv("DRAVELO_PROPERTY_COUNT");
  return given ? std::atoi(given) : kDefaultCount;
}

// What a click did: 标签4 and 编辑框2 after it, how many children it started, whether its
// watchdog had to end it, and how long it took.
struct Observed {
  std::wstring status, output;
  int starts;
  bool expired;
  DWORD ms;
};

class InputPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetQuitRequest();
    g_console = &console_;
    window_ = CreateMainWindow(GetModuleHandleW(nullptr), &console_);
    ASSERT_TRUE(window_);
    Pump();
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    PumpPendingEvents();
    ForgetQuitRequest();
    g_console = nullptr;
  }
  HWND Control(ControlId id) const { return GetDlgItem(window_, id); }

  // Pasted whole, or typed key by key where keys could type it: no control characters, not long.
  void Type(ControlId box, const std::wstring& text, bool byKeys) {
    HWND control = Control(box);
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(byKeys ? L"" : text.c_str()));
    if (!byKeys) return;
    HWND edit = box == 编辑框1 ? control : FindWindowExW(control, nullptr, L"Edit", nullptr);
    for (wchar_t unit : text) SendMessageW(edit, WM_CHAR, unit, 1);
  }
  // Types the input; what the boxes then hold, when that is not what was typed.
  std::string TypeAll(const Input& in, bool byKeys) {
    Type(编辑框1, in.domain, byKeys);
    Type(组合框2, in.type, byKeys);
    Type(组合框1, in.resolver, byKeys);
    Input held{WindowText(Control(编辑框1)), WindowText(Control(组合框2)), WindowText(Control(组合框1))};
    if (held.domain == in.domain && held.type == in.type && held.resolver == in.resolver) return "";
    return "a box does not hold what was typed; they hold" + Describe(held);
  }

  // Clicks 按钮1 as the system does, and returns once the click's lookup has ended, or its
  // watchdog has ended it.
  Observed Click() {
    SetWindowTextW(Control(编辑框2), L"(before the click)");
    SetWindowTextW(Control(标签4), L"");
    int startsBefore = console_.starts;
    DWORD start = GetTickCount(), owner = GetCurrentThreadId();
    Watchdog watchdog(kPerInputMs, [owner] { PostThreadMessageW(owner, WM_NULL, 0, 0); });
    g_watchdog = &watchdog;
    SendMessageW(Control(按钮1), BM_CLICK, 0, 0);
    g_watchdog = nullptr;
    return {WindowText(Control(标签4)), WindowText(Control(编辑框2)), console_.starts - startsBefore,
            watchdog.Expired(), GetTickCount() - start};
  }

  StandInConsole console_{"echo-hex", Pump};
  HWND window_ = nullptr;
};

bool KeysCanType(const Input& in) {
  for (const std::wstring* text : {&in.domain, &in.type, &in.resolver}) {
    if (text->size() > 64) return false;
    for (wchar_t unit : *text) {
      if (unit < 0x20 || unit == 0x7F) return false;
    }
  }
  return true;
}

std::string ProblemWith(const Expected& expected, const Observed& seen) {
  std::string problem;
  if (seen.expired) {
    problem = "the lookup did not end within " + std::to_string(kPerInputMs) + " ms";
  } else if (seen.starts != (expected.runs ? 1 : 0)) {
    problem = std::to_string(seen.starts) + " children were started";
  } else if (seen.status != expected.status) {
    problem = "the status line differs";
  } else if (seen.output != expected.output) {
    problem = expected.runs ? "the command line arrived changed" : "the message differs";
  }
  if (problem.empty()) return problem;
  return problem + " (took " + std::to_string(seen.ms) + " ms)\n  status: " + Shown(seen.status) +
         "\n  expected: " + Shown(expected.status) + "\n  output: " + Shown(seen.output) +
         "\n  expected: " + Shown(expected.output);
}

TEST_F(InputPath, EveryInputEndsRefusedOrArrivingExactlyAsTyped) {
  const std::uint64_t seed = SeedOf();
  const int count = CountOf();
  const char* locale = std::getenv("DRAVELO_LOCALE");
  std::printf("seed %llu, %d inputs, %d-bit, locale %s (ANSI %u, OEM %u)\n",
              static_cast<unsigned long long>(seed), count, static_cast<int>(sizeof(void*) * 8),
              locale ? locale : "(default)", GetACP(), GetOEMCP());
  std::fflush(stdout);
  Random random(seed);
  std::map<std::string, int> tally;
  DWORD started = GetTickCount();
  for (int i = 1; i <= count; ++i) {
    Input in = Generate(random);
    Expected expected = Oracle(in);
    bool byKeys = KeysCanType(in) && random.Percent(30);
    tally["typed by keys"] += byKeys;
    std::string problem = TypeAll(in, byKeys);
    if (problem.empty()) problem = ProblemWith(expected, Click());
    if (!problem.empty()) {
      ADD_FAILURE() << "seed " << seed << ", input " << i << " ("
                    << (byKeys ? "typed by keys" : "pasted") << "; expected: " << expected.kind
                    << "):" << Describe(in) << "\n" << problem;
      break;
    }
    ++tally[expected.kind];
  }
  std::printf("seed %llu: %d ms;", static_cast<unsigned long long>(seed),
              static_cast<int>(GetTickCount() - started));
  for (const auto& [kind, n] : tally) std::printf(" %s %d;", kind.c_str(), n);
  std::printf("\n");
}

}  // namespace
