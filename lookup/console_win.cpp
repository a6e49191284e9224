#include "lookup/console_win.h"

#include <ntsecapi.h>  // RtlGenRandom

#include <algorithm>
#include <memory>
#include <string>

namespace {

// The pipe's buffer, and the most one read takes: a pass's worth.
constexpr DWORD kPipeBuffer = 64 * 1024;

UniqueHandle MakeKillOnCloseJob() {
  UniqueHandle job(CreateJobObjectA(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                      sizeof limits)) {
    job.reset();
  }
  return job;
}

// No window, no standard input; standard output and standard error both into `output`.
STARTUPINFOA HiddenWithOutputTo(HANDLE output) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdOutput = output;
  startup.hStdError = output;
  return startup;
}

// A named pipe is visible to every process, so its name is one that nobody can guess: this
// process, a count, and 64 random bits.
std::string PipeName(unsigned long count) {
  unsigned long long secret = 0;
  RtlGenRandom(&secret, sizeof secret);
  std::string name = "\\\\.\\pipe\\dravelo-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(count) + "-";
  for (int shift = 60; shift >= 0; shift -= 4) name += "0123456789abcdef"[(secret >> shift) & 15];
  return name;
}

// Our end: overlapped, so that a read can wait together with the child and the window; not
// inheritable. One instance only, which fails if the name is taken: whoever opens it first is
// its only writer, and the child's end is opened at once.
UniqueFile CreateReadEnd(const std::string& name) {
  constexpr DWORD kOpen = PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
  constexpr DWORD kMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
  UniqueFile end(CreateNamedPipeA(name.c_str(), kOpen, kMode | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                                  kPipeBuffer, 0, nullptr));
  // Windows XP does not know PIPE_REJECT_REMOTE_CLIENTS and fails with ERROR_INVALID_PARAMETER.
  if (!end && GetLastError() == ERROR_INVALID_PARAMETER) {
    end.reset(CreateNamedPipeA(name.c_str(), kOpen, kMode, 1, 0, kPipeBuffer, 0, nullptr));
  }
  return end;
}

}  // namespace

struct Win32Console::OutputPipe {
  UniqueFile ours, childs;
  DWORD error = 0;
};

class Win32Console::Child : public ChildProcess {
 public:
  Child(Win32Console& host, UniqueFile readEnd, UniqueHandle process, bool inJob)
      : host_(host),
        read_(std::move(readEnd)),
        process_(std::move(process)),
        arrived_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        pages_(VirtualAlloc(nullptr, kPipeBuffer, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)),
        buffer_(static_cast<char*>(pages_.get())),
        inJob_(inJob) {
    overlapped_.hEvent = arrived_.get();
    host_.running_.push_back(this);
  }
  ~Child() override {
    DWORD count = 0;
    EndRead(count);  // the system must not write into the buffer once it is gone
    auto& all = host_.running_;
    all.erase(std::find(all.begin(), all.end(), this));
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  std::string_view TakeArrived() override {
    if (ended_) return TakeRest();
    for (;;) {  // a read that completes with 0 bytes (a writer's empty write) is passed over
      if (state_ == Read::None) StartRead();
      if (state_ != Read::Pending) return {};
      DWORD count = 0;
      if (!GetOverlappedResult(read_.get(), &overlapped_, &count, FALSE)) {
        // ERROR_IO_INCOMPLETE: nothing yet. Anything else: every writer is gone.
        if (GetLastError() != ERROR_IO_INCOMPLETE) state_ = Read::Broken;
        return {};
      }
      state_ = Read::None;
      if (count > 0) return {buffer_, count};
    }
  }
  bool HasEnded() override {
    // A signalled process handle, rather than GetExitCodeProcess's STILL_ACTIVE: 259 is also a
    // legal exit code.
    ended_ = WaitForSingleObject(process_.get(), 0) != WAIT_TIMEOUT;
    return ended_;
  }
  void WaitForActivity() override {
    if (state_ == Read::None) StartRead();
    HANDLE wakers[] = {process_.get(), arrived_.get()};
    // A broken pipe's event stays signalled, so then only the child's end is waited for.
    DWORD count = state_ == Read::Pending ? 2 : 1;
    MsgWaitForMultipleObjectsEx(count, wakers, INFINITE, QS_ALLINPUT, 0);
  }
  std::optional<std::uint32_t> ExitCode() override {
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
    return code;
  }
  void StopIfOutsideJob() {
    if (!inJob_) TerminateProcess(process_.get(), 1);
  }

 private:
  enum class Read { None, Pending, Broken };

  // Asks for the next bytes: the read completes at once when some are waiting, and otherwise
  // signals arrived_ when they come (ReadFile resets it first).
  void StartRead() {
    bool started = ReadFile(read_.get(), buffer_, kPipeBuffer, nullptr, &overlapped_) ||
                   GetLastError() == ERROR_IO_PENDING;
    state_ = started ? Read::Pending : Read::Broken;
  }
  // Ends an outstanding read: what it has already got stays in the buffer, `count` bytes of it
  // (true when there are any); if it is still waiting, it is cancelled.
  bool EndRead(DWORD& count) {
    if (state_ != Read::Pending) return false;
    state_ = Read::None;
    if (!GetOverlappedResult(read_.get(), &overlapped_, &count, FALSE)) {
      if (GetLastError() != ERROR_IO_INCOMPLETE) {
        state_ = Read::Broken;
        return false;
      }
      CancelIo(read_.get());
      if (!GetOverlappedResult(read_.get(), &overlapped_, &count, TRUE)) return false;
    }
    return count > 0;
  }
  // After the child's end nothing may stay outstanding, because a descendant may still hold the
  // write end and keep a read waiting for ever. What the outstanding read already got is kept,
  // then the pipe is read while it says that bytes are waiting. A broken pipe has none.
  std::string_view TakeRest() {
    DWORD count = 0;
    if (EndRead(count)) return {buffer_, count};
    DWORD waiting = 0;
    if (state_ == Read::Broken ||
        !PeekNamedPipe(read_.get(), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) {
      return {};
    }
    bool read = ReadFile(read_.get(), buffer_, std::min(waiting, kPipeBuffer), nullptr,
                         &overlapped_) ||
                GetLastError() == ERROR_IO_PENDING;
    if (!read || !GetOverlappedResult(read_.get(), &overlapped_, &count, TRUE)) return {};
    return {buffer_, count};
  }

  Win32Console& host_;
  UniqueFile read_;
  UniqueHandle process_;
  UniqueHandle arrived_;  // the event of the outstanding read
  OVERLAPPED overlapped_{};
  // 64 KB for each running lookup, nested ones too; pages of its own, so that they go back to the
  // system when the lookup ends.
  UniquePages pages_;
  char* buffer_;
  Read state_ = Read::None;
  bool ended_ = false;
  bool inJob_;
};

Win32Console::Win32Console(EventPump pump) : pump_(pump), job_(MakeKillOnCloseJob()) {}

std::uint32_t Win32Console::PlatformId() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version)) return kPlatformNt;
  return version.dwPlatformId;
}

UniqueFile Win32Console::OpenChildEnd(const std::string& pipeName) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  return UniqueFile(CreateFileA(pipeName.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                                &inheritable, OPEN_EXISTING, 0, nullptr));
}

// The pipe has one instance, so once the child's end is open nobody else can connect; if
// anyone got there first, opening it fails (ERROR_PIPE_BUSY) and so does the start.
Win32Console::OutputPipe Win32Console::MakeOutputPipe() {
  OutputPipe pipe;
  std::string name = PipeName(++pipesMade_);
  pipe.ours = CreateReadEnd(name);
  if (pipe.ours) pipe.childs = OpenChildEnd(name);
  if (!pipe.childs) pipe.error = GetLastError();
  return pipe;
}

StartOutcome Win32Console::Start(const Text& commandLine) {
  OutputPipe pipe = MakeOutputPipe();
  if (!pipe.childs) return {nullptr, pipe.error};
  STARTUPINFOA startup = HiddenWithOutputTo(pipe.childs.get());
  // CreateProcessA may write into the command line, so it gets a copy of its own.
  std::string line(commandLine.view());
  PROCESS_INFORMATION started{};
  // Suspended, so that it is in the job before it can start anything of its own.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &started)) {
    return {nullptr, GetLastError()};
  }
  UniqueHandle process(started.hProcess), thread(started.hThread);
  pipe.childs.reset();  // from now on only the child and its descendants hold the write end
  bool inJob = job_ && AssignProcessToJobObject(job_.get(), process.get());
  ResumeThread(thread.get());
  return {std::make_unique<Child>(*this, std::move(pipe.ours), std::move(process), inJob), 0};
}

void Win32Console::EndAllLookups() {
  ended_ = true;
  if (job_) TerminateJobObject(job_.get(), 1);
  for (Child* child : running_) child->StopIfOutsideJob();
}

Text Win32Console::SystemMessage(std::uint32_t error) {
  char* message = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&message), 0, nullptr);
  std::string_view text(message ? message : "", length);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  Text result(text);
  LocalFree(message);
  return result;
}
