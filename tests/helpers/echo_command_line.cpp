// Built as nslookup.exe in a folder of its own: prints exactly what follows the program name on
// the command line it received, between brackets, so a test sees blanks at either end. It
// writes as a console program writes, in the OEM code page, so the characters a test reads back
// have come through the command line and the output's decoding both.
// Built with DRAVELO_ECHO_HEX (as nslookup.exe in another folder) it prints its whole command
// line instead, program name included, as four hex digits per UTF-16 unit: no code page between
// it and the test can change or hide a character.
#include <windows.h>

#include <string>

namespace {

void WriteOut(const std::string& bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

#ifdef DRAVELO_ECHO_HEX
void Echo(const wchar_t* line) {
  std::string hex;
  for (; *line; ++line) {
    for (int shift = 12; shift >= 0; shift -= 4) hex += "0123456789ABCDEF"[(*line >> shift) & 15];
  }
  WriteOut(hex);
}
#else
void Echo(const wchar_t* line) {
  // The program name ends at the first blank outside quotes.
  bool quoted = false;
  for (; *line && (quoted || *line != L' '); ++line) {
    if (*line == L'"') quoted = !quoted;
  }
  if (*line == L' ') ++line;
  std::wstring shown = std::wstring(L"[") + line + L"]";
  int size = static_cast<int>(shown.size());
  int length = WideCharToMultiByte(CP_OEMCP, 0, shown.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, shown.data(), size, bytes.data(), length, nullptr, nullptr);
  WriteOut(bytes);
}
#endif

}  // namespace

int main() {
  Echo(GetCommandLineW());
  return 0;
}
