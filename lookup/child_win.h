// One started child as the runner sees it: the pipe its output comes through, read with an
// overlapped read that waits together with the child's end and the window's events.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/unique_handle_win.h"
#include "lookup/console.h"

// The most one read takes, and the pipe's buffer.
inline constexpr DWORD kReadSize = 64 * 1024;

// The pipe of one child's output, with what reading it needs.
struct OutputPipe {
  UniqueFile readEnd;     // ours: overlapped, not inheritable
  UniqueFile writeEnd;    // the child's: synchronous, inheritable
  UniqueHandle arrived;   // the event of the outstanding read
  UniquePages buffer;     // kReadSize bytes, pages of its own (given back whole when done)
  DWORD error = 0;        // why the pipe could not be made; 0 when it was
};

// Creates the read end of a pipe named `name`, with the read's event and buffer; the write end
// is left to OpenWriteEnd. One instance only, and only if no pipe of that name exists yet
// (FILE_FLAG_FIRST_PIPE_INSTANCE), so nobody else can serve the child's output.
OutputPipe CreateOutputPipe(const std::string& name);

// The child's end of the pipe named `name`: write-only, synchronous, inheritable. It fails with
// ERROR_PIPE_BUSY when someone else has connected first.
UniqueFile OpenWriteEnd(const std::string& name);

// Whether what connected to the pipe's name reached our read end, and not another instance of the
// same name that someone made first. Windows refuses such an instance's successor already
// (FILE_FLAG_FIRST_PIPE_INSTANCE); Wine does not, and a client goes to the instance that listened
// first, so the connection itself is checked.
bool ConnectedToReadEnd(const OutputPipe& pipe);

class Win32Child : public ChildProcess {
 public:
  // Children that are not in the console's job, so that EndAllLookups can stop them one by one.
  using Registry = std::vector<Win32Child*>;

  // Reads `pipe` (whose write end it does not need) until `process` has ended. `process` is the
  // child's process handle, or for a test any handle that is signalled once "the child" has
  // ended. With `outsideJob`, the child is listed there while it lives.
  Win32Child(OutputPipe pipe, UniqueHandle process, Registry* outsideJob = nullptr);
  ~Win32Child() override;
  Win32Child(const Win32Child&) = delete;
  Win32Child& operator=(const Win32Child&) = delete;

  std::string_view TakeArrived() override;
  bool HasEnded() override;
  std::uint32_t WaitForActivity() override;
  std::optional<std::uint32_t> ExitCode() override;
  // Ends the child itself; for a child outside the job.
  void Stop();

 private:
  enum class Read { None, Pending, Broken };
  void StartRead();
  void ReadFailed();
  bool EndRead(DWORD& count);
  std::string_view TakeRest();

  UniqueFile read_;
  UniqueHandle process_;
  UniqueHandle arrived_;
  UniquePages pages_;
  char* buffer_;
  OVERLAPPED overlapped_{};
  Read state_ = Read::None;
  DWORD readError_ = 0;  // why a read failed, when not because every writer was gone
  bool ended_ = false;
  Registry* outsideJob_;
};
