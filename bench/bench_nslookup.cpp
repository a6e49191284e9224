// The nslookup.exe that bench/run installs as the system's own in the bench's Wine prefix, where
// cmd.exe finds it as it finds Windows' nslookup. It never touches the network: what it does
// depends only on the domain asked for (nslookup -type=T DOMAIN RESOLVER):
//   exit.bench      prints a few lines, as a short answer would, and exits at once
//   large.bench     prints exactly 1 MB (1 048 576 bytes) of answer lines, and exits
//   forever.bench   prints one line and never ends (a lookup that hangs)
// Anything else prints one line and exits with code 1.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void Write(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

// The header and then answer lines, cut at 1 MB, written 4 KB at a time as the C run-time's
// buffer writes a program's standard output into a pipe.
void WriteLargeAnswer(const std::string& header) {
  constexpr std::size_t kTotal = 1u << 20, kChunk = 4096;
  std::string text = header;
  for (int i = 0; text.size() < kTotal; ++i) {
    text += "large.bench\tMX preference = " + std::to_string(i % 50) + ", mail exchanger = mx" +
            std::to_string(i) + ".large.bench\r\n";
  }
  text.resize(kTotal);
  for (std::size_t at = 0; at < text.size(); at += kChunk) {
    Write(text.substr(at, std::min(kChunk, text.size() - at)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string domain = argc > 2 ? argv[2] : "";
  std::string resolver = argc > 3 ? argv[3] : "";
  std::string header = "Server:  bench stand-in\r\nAddress:  " + resolver + "\r\n\r\n";
  if (domain == "large.bench") {
    WriteLargeAnswer(header);
    return 0;
  }
  Write(header);
  if (domain == "exit.bench") {
    Write("Name:    exit.bench\r\nAddress:  127.0.0.1\r\n");
    return 0;
  }
  if (domain == "forever.bench") {
    for (;;) Sleep(1000);
  }
  Write("*** bench stand-in: no behaviour for " + domain + "\r\n");
  return 1;
}
