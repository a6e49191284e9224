#include "lookup/child_win.h"

#include <algorithm>

namespace {

// Windows XP does not know this flag (Vista and later: the pipe takes no remote clients) and
// fails with ERROR_INVALID_PARAMETER; the pipe is then made without it. Named here because the
// headers declare it only for Vista and later, and the build targets XP.
constexpr DWORD kRejectRemoteClients = 0x00000008;  // PIPE_REJECT_REMOTE_CLIENTS

UniqueFile CreateReadEnd(const std::string& name) {
  constexpr DWORD kOpen = PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
  constexpr DWORD kMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
  UniqueFile end(CreateNamedPipeA(name.c_str(), kOpen, kMode | kRejectRemoteClients, 1, 0,
                                  kReadSize, 0, nullptr));
  if (!end && GetLastError() == ERROR_INVALID_PARAMETER) {
    end.reset(CreateNamedPipeA(name.c_str(), kOpen, kMode, 1, 0, kReadSize, 0, nullptr));
  }
  return end;
}

}  // namespace

OutputPipe CreateOutputPipe(const std::string& name) {
  OutputPipe pipe;
  pipe.readEnd = CreateReadEnd(name);
  if (pipe.readEnd) pipe.arrived.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (pipe.arrived) {
    pipe.buffer.reset(VirtualAlloc(nullptr, kReadSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  }
  if (!pipe.buffer) pipe.error = GetLastError();
  return pipe;
}

UniqueFile OpenWriteEnd(const std::string& name) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  return UniqueFile(CreateFileA(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inheritable,
                                OPEN_EXISTING, 0, nullptr));
}

bool ConnectedToReadEnd(const OutputPipe& pipe) {
  OVERLAPPED connect{};
  connect.hEvent = pipe.arrived.get();
  // A client already there: FALSE with ERROR_PIPE_CONNECTED. None: the connect waits (IO_PENDING)
  // and is called off.
  if (!ConnectNamedPipe(pipe.readEnd.get(), &connect) && GetLastError() == ERROR_PIPE_CONNECTED) {
    return true;
  }
  DWORD ignored = 0;
  CancelIo(pipe.readEnd.get());
  GetOverlappedResult(pipe.readEnd.get(), &connect, &ignored, TRUE);
  return false;
}

Win32Child::Win32Child(OutputPipe pipe, UniqueHandle process, Registry* outsideJob)
    : read_(std::move(pipe.readEnd)),
      process_(std::move(process)),
      arrived_(std::move(pipe.arrived)),
      pages_(std::move(pipe.buffer)),
      buffer_(static_cast<char*>(pages_.get())),
      outsideJob_(outsideJob) {
  overlapped_.hEvent = arrived_.get();
  if (outsideJob_) outsideJob_->push_back(this);
}

Win32Child::~Win32Child() {
  DWORD count = 0;
  EndRead(count);  // the system must not write into the buffer once it is gone
  if (outsideJob_) outsideJob_->erase(std::find(outsideJob_->begin(), outsideJob_->end(), this));
}

std::string_view Win32Child::TakeArrived() {
  if (ended_) return TakeRest();
  for (;;) {  // a read that completes with 0 bytes (a writer's empty write) is passed over
    if (state_ == Read::None) StartRead();
    if (state_ != Read::Pending) return {};
    DWORD count = 0;
    if (!GetOverlappedResult(read_.get(), &overlapped_, &count, FALSE)) {
      if (GetLastError() != ERROR_IO_INCOMPLETE) ReadFailed();  // INCOMPLETE: nothing yet
      return {};
    }
    state_ = Read::None;
    if (count > 0) return {buffer_, count};
  }
}

bool Win32Child::HasEnded() {
  // A signalled process handle, rather than GetExitCodeProcess's STILL_ACTIVE: 259 is also a
  // legal exit code.
  ended_ = WaitForSingleObject(process_.get(), 0) != WAIT_TIMEOUT;
  return ended_;
}

std::uint32_t Win32Child::WaitForActivity() {
  if (state_ == Read::None) StartRead();
  if (readError_) return readError_;
  HANDLE wakers[] = {process_.get(), arrived_.get()};
  // A broken pipe's event stays signalled, so then only the child's end is waited for.
  DWORD count = state_ == Read::Pending ? 2 : 1;
  if (MsgWaitForMultipleObjectsEx(count, wakers, INFINITE, QS_ALLINPUT, 0) != WAIT_FAILED) return 0;
  DWORD error = GetLastError();
  return error ? error : ERROR_GEN_FAILURE;
}

std::optional<std::uint32_t> Win32Child::ExitCode() {
  DWORD code = 0;
  if (!GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

void Win32Child::Stop() { TerminateProcess(process_.get(), 1); }

// Asks for the next bytes: the read completes at once when some are waiting, and otherwise
// signals arrived_ when they come (ReadFile resets it first).
void Win32Child::StartRead() {
  if (ReadFile(read_.get(), buffer_, kReadSize, nullptr, &overlapped_) ||
      GetLastError() == ERROR_IO_PENDING) {
    state_ = Read::Pending;
  } else {
    ReadFailed();
  }
}

// A read fails for good once every writer is gone (the pipe is broken and empty). Any other
// failure is the run's: the wait reports it rather than wait for a child that may be stuck on a
// full pipe.
void Win32Child::ReadFailed() {
  DWORD error = GetLastError();
  state_ = Read::Broken;
  if (error != ERROR_BROKEN_PIPE && error != ERROR_PIPE_NOT_CONNECTED) readError_ = error;
}

// Ends an outstanding read: what it has already got stays in the buffer, `count` bytes of it
// (true when there are any); if it is still waiting, it is cancelled.
bool Win32Child::EndRead(DWORD& count) {
  if (state_ != Read::Pending) return false;
  state_ = Read::None;
  if (!GetOverlappedResult(read_.get(), &overlapped_, &count, FALSE)) {
    if (GetLastError() != ERROR_IO_INCOMPLETE) {
      ReadFailed();
      return false;
    }
    CancelIo(read_.get());
    if (!GetOverlappedResult(read_.get(), &overlapped_, &count, TRUE)) return false;
  }
  return count > 0;
}

// After the child's end nothing may stay outstanding, because a descendant may still hold the
// write end and keep a read waiting for ever. What the outstanding read already got is kept,
// then the pipe is read while it says that bytes are waiting (a broken pipe has none).
std::string_view Win32Child::TakeRest() {
  DWORD count = 0;
  if (EndRead(count)) return {buffer_, count};
  DWORD waiting = 0;
  if (!PeekNamedPipe(read_.get(), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return {};
  bool read = ReadFile(read_.get(), buffer_, std::min(waiting, kReadSize), nullptr, &overlapped_) ||
              GetLastError() == ERROR_IO_PENDING;
  if (!read || !GetOverlappedResult(read_.get(), &overlapped_, &count, TRUE)) return {};
  return {buffer_, count};
}
