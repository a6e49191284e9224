#include "lookup/console_win.h"

#include <ntsecapi.h>  // RtlGenRandom

#include <cstring>
#include <memory>

#include "common/system_win.h"
#include "common/text_win.h"

namespace {

UniqueHandle MakeKillOnCloseJob() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                      sizeof limits)) {
    job.reset();
  }
  return job;
}

// No window, no standard input; standard output and standard error both into `output`.
STARTUPINFOW HiddenWithOutputTo(HANDLE output) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdOutput = output;
  startup.hStdError = output;
  return startup;
}

std::wstring Widened(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

// Suspended, so that it is in the job before it can start anything of its own; with no console
// window at all, which SW_HIDE alone does not promise where a terminal is the console. `line` is
// a copy of its own because CreateProcessW may write into it.
bool StartSuspended(const std::wstring& program, std::wstring line, const std::wstring& folder,
                    HANDLE output, PROCESS_INFORMATION& started) {
  STARTUPINFOW startup = HiddenWithOutputTo(output);
  return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup,
                        &started);
}

}  // namespace

Win32Console::Win32Console(EventPump pump) : pump_(pump), job_(MakeKillOnCloseJob()) {}

std::uint32_t Win32Console::PlatformId() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return kPlatformNt;
  return version.dwPlatformId;
}

std::string Win32Console::NewPipeName() {
  unsigned long long secret = 0;
  RtlGenRandom(&secret, sizeof secret);
  std::string name = "\\\\.\\pipe\\dravelo-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(++pipesMade_) + "-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(secret >> shift) & 15];
  return name;
}

std::wstring Win32Console::ChildFolder() { return SystemFolder(); }

// Pipe names can be listed, so the name is not what keeps others out. The pipe has one instance,
// the child's end is opened at once and must have reached our end: if anyone made the name first
// or connected first, the start fails, and the worst anyone can do is make one lookup fail.
OutputPipe Win32Console::MakeOutputPipe() {
  std::string name = NewPipeName();
  OutputPipe pipe = CreateOutputPipe(name);
  if (pipe.error) return pipe;
  pipe.writeEnd = OpenChildEnd(name);
  if (!pipe.writeEnd) {
    pipe.error = GetLastError();
  } else if (!ConnectedToReadEnd(pipe)) {
    pipe.writeEnd.reset();
    pipe.error = ERROR_PIPE_BUSY;
  }
  return pipe;
}

// Only the system's own programs may run: the interpreter by its full path, and the child in the
// system folder, because cmd.exe looks for nslookup in its working directory before the PATH; a
// program of the same name beside the exe (a planted file in Downloads) must not run instead.
StartOutcome Win32Console::Start(const char* interpreter, const Text& commandLine) {
  std::optional<std::wstring> line = WideFromText(commandLine);
  if (!line) return {nullptr, ERROR_NO_UNICODE_TRANSLATION};
  std::wstring system = SystemFolder(), folder = ChildFolder();
  if (system.empty() || folder.empty()) return {nullptr, ERROR_PATH_NOT_FOUND};
  OutputPipe pipe = MakeOutputPipe();
  if (pipe.error) return {nullptr, pipe.error};
  PROCESS_INFORMATION started{};
  if (!StartSuspended(system + L"\\" + Widened(interpreter), *line, folder, pipe.writeEnd.get(),
                      started)) {
    return {nullptr, GetLastError()};
  }
  UniqueHandle process(started.hProcess), thread(started.hThread);
  pipe.writeEnd.reset();  // from now on only the child and its descendants hold the write end
  bool inJob = job_ && AssignProcessToJobObject(job_.get(), process.get());
  auto child = std::make_unique<Win32Child>(std::move(pipe), std::move(process),
                                            inJob ? nullptr : &outsideJob_);
  ResumeThread(thread.get());
  return {std::move(child), 0};
}

void Win32Console::EndAllLookups() {
  ended_ = true;
  if (job_) TerminateJobObject(job_.get(), 1);
  for (Win32Child* child : outsideJob_) child->Stop();
}

// The system's wording, in the system's language; a character that code page 936 cannot hold
// shows as '?'.
Text Win32Console::SystemMessage(std::uint32_t error) {
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring_view text(message ? message : L"", length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  std::string shown(TextFromWide(text).view());
  for (char& c : shown) {
    if (c == kNoSuchCharacter) c = '?';
  }
  LocalFree(message);
  return Text(shown);
}
