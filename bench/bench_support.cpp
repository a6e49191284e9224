#include "bench/bench_support.h"

#include <tlhelp32.h>
#include <winternl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/unique_handle_win.h"

namespace {

std::int64_t QueryFrequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<std::int64_t>(f.QuadPart);
}

// Set before main runs. A function-local static would be guarded, and the guard's first use
// makes the threading runtime open a thread handle and an event, which the soak would count.
const std::int64_t g_frequency = QueryFrequency();

}  // namespace

bool ReadSmallFile(const std::string& path, std::string& content) {
  UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  content.clear();
  if (!file) return false;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    content.append(buffer, got);
  }
  return !content.empty();
}

std::int64_t NowTicks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::int64_t>(now.QuadPart);
}

double TicksToMs(std::int64_t ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_frequency);
}

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

double Median(const std::vector<double>& samples) { return Percentile(samples, 50); }

void Report(const std::string& key, double value) {
  std::printf("%s=%.6g\n", key.c_str(), value);
  std::fflush(stdout);
}

void Report(const std::string& key, const std::string& value) {
  std::printf("%s=%s\n", key.c_str(), value.c_str());
  std::fflush(stdout);
}

void ReportSamples(const std::string& key, const std::vector<double>& samples) {
  std::string line;
  char value[32];
  for (double sample : samples) {
    std::snprintf(value, sizeof value, "%s%.6g", line.empty() ? "" : " ", sample);
    line += value;
  }
  Report(key, line);
}

void Note(const std::string& text) {
  std::fprintf(stderr, "  %s\n", text.c_str());
  std::fflush(stderr);
}

std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.rfind('\\') + 1);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::vector<ULONG_PTR> OpenHandleValues() {
  std::vector<ULONG_PTR> open;
  for (ULONG_PTR value = 4; value < 0x20000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) open.push_back(value);
  }
  return open;
}

int CountOpenHandles() { return static_cast<int>(OpenHandleValues().size()); }

std::string HandleTypeName(ULONG_PTR value) {
  alignas(PUBLIC_OBJECT_TYPE_INFORMATION) unsigned char buffer[1024] = {};
  ULONG length = 0;
  if (NtQueryObject(reinterpret_cast<HANDLE>(value), ObjectTypeInformation, buffer, sizeof buffer,
                    &length) < 0) {
    return "?";
  }
  const auto* type = reinterpret_cast<const PUBLIC_OBJECT_TYPE_INFORMATION*>(buffer);
  std::string name;
  for (USHORT i = 0; i < type->TypeName.Length / sizeof(WCHAR); ++i) {
    name.push_back(static_cast<char>(type->TypeName.Buffer[i]));
  }
  return name;
}

std::uint64_t PrivateBytes() {
  std::uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
  }
  return total;
}

int CountProcessesNamed(const char* exeName) {
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return -1;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32First(snapshot.get(), &entry); more;
       more = Process32Next(snapshot.get(), &entry)) {
    if (_stricmp(entry.szExeFile, exeName) == 0) ++count;
  }
  return count;
}

namespace {

// utime + stime of /proc/<pid>/stat, in clock ticks; they count dead threads too.
double StatCpuTicks(unsigned long pid) {
  std::string stat;
  if (!ReadSmallFile("Z:\\proc\\" + std::to_string(pid) + "\\stat", stat)) return -1;
  // The name in parentheses may hold spaces; the fields after it are plain numbers. utime and
  // stime are the 12th and 13th fields after the name.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  const char* at = stat.c_str() + close + 1;
  double ticks = 0;
  for (int field = 1; field <= 13; ++field) {
    char* end = nullptr;
    while (*at == ' ') ++at;
    if (field == 1) {
      ++at;  // the state letter
      continue;
    }
    double value = std::strtod(at, &end);
    if (end == at) return -1;
    if (field >= 12) ticks += value;
    at = end;
  }
  return ticks;
}

// The first field of every live thread's schedstat: nanoseconds on a processor. A thread that
// ended is gone from the sum; the processes measured here keep theirs for the whole run.
double SchedstatSeconds(unsigned long pid) {
  std::string tasks = "Z:\\proc\\" + std::to_string(pid) + "\\task\\";
  WIN32_FIND_DATAA found;
  UniqueFind search(FindFirstFileA((tasks + "*").c_str(), &found));
  if (!search) return -1;
  double ns = 0;
  int threads = 0;
  do {
    if (found.cFileName[0] < '0' || found.cFileName[0] > '9') continue;
    std::string line;
    if (!ReadSmallFile(tasks + found.cFileName + "\\schedstat", line)) continue;
    ns += std::strtod(line.c_str(), nullptr);
    ++threads;
  } while (FindNextFileA(search.get(), &found));
  return threads ? ns / 1e9 : -1;
}

}  // namespace

double UnixProcessCpuSeconds(unsigned long pid, double ticksPerSecond) {
  double precise = SchedstatSeconds(pid);
  if (precise >= 0) return precise;
  double ticks = StatCpuTicks(pid);
  return ticks < 0 ? -1 : ticks / ticksPerSecond;
}

unsigned long FindUnixProcess(const std::string& exeName) {
  std::string comm = exeName.substr(0, 15);  // the kernel's TASK_COMM_LEN, less the terminator
  char prefix[MAX_PATH] = {};
  GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  std::string wanted = std::string("WINEPREFIX=") + prefix;
  wanted.push_back('\0');
  WIN32_FIND_DATAA found;
  UniqueFind search(FindFirstFileA("Z:\\proc\\*", &found));
  if (!search) return 0;
  unsigned long pid = 0;
  do {
    unsigned long candidate = std::strtoul(found.cFileName, nullptr, 10);
    if (candidate == 0) continue;
    std::string base = "Z:\\proc\\" + std::to_string(candidate) + "\\";
    std::string name, environment;
    if (!ReadSmallFile(base + "comm", name) || name.rfind(comm, 0) != 0) continue;
    if (ReadSmallFile(base + "environ", environment) &&
        environment.find(wanted) != std::string::npos) {
      pid = candidate;
    }
  } while (!pid && FindNextFileA(search.get(), &found));
  return pid;
}

unsigned long OwnUnixProcess() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string file(path, n);
  return FindUnixProcess(file.substr(file.rfind('\\') + 1));
}

namespace {

// The two ends of a pipe like the tool's, or an anonymous one; the child's end is inheritable.
bool MakePipe(PipeKind kind, UniqueFile& readEnd, UniqueFile& writeEnd) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (kind == PipeKind::Anonymous) {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) return false;
    readEnd.reset(read);
    writeEnd.reset(write);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
  }
  static unsigned count = 0;
  std::string name = "\\\\.\\pipe\\dravelo-bench-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(++count);
  readEnd.reset(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0,
                                 static_cast<DWORD>(kDrainChunk), 0, nullptr));
  if (readEnd) {
    writeEnd.reset(CreateFileA(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inheritable,
                               OPEN_EXISTING, 0, nullptr));
  }
  return readEnd && writeEnd;
}

}  // namespace

DrainResult RunAndDrain(const std::string& commandLine, const DrainOptions& options) {
  DrainResult result;
  UniqueFile readEnd, writeEnd;
  if (!MakePipe(options.kind, readEnd, writeEnd)) return result;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdOutput = writeEnd.get();
  startup.hStdError = writeEnd.get();
  std::string line = commandLine;
  PROCESS_INFORMATION started{};
  result.firstByte = NowTicks();
  // Started as the tool starts its child, with a console of its own and no window, so that a
  // reference differs from the tool only in how it waits.
  if (!CreateProcessA(options.program, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, options.folder, &startup, &started)) {
    return result;
  }
  result.process.reset(started.hProcess);
  UniqueHandle thread(started.hThread);
  writeEnd.reset();
  result.started = true;
  std::vector<char> buffer(kDrainChunk);
  DWORD got = 0;
  while (ReadFile(readEnd.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
         got > 0) {
    if (result.bytes == 0) result.firstByte = NowTicks();
    std::size_t room = result.text.size() < 256 ? 256 - result.text.size() : 0;
    result.text.append(buffer.data(), options.keepAll ? got : std::min<std::size_t>(got, room));
    result.bytes += got;
  }
  if (options.waitForExit) {
    WaitForSingleObject(result.process.get(), INFINITE);
    result.process.reset();
  }
  return result;
}
