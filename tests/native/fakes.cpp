#include "tests/native/fakes.h"

#include <utility>

class FakeConsole::Child : public ChildProcess {
 public:
  Child(FakeConsole& host, ChildScript script, int id)
      : host_(host), script_(std::move(script)), id_(std::to_string(id)) {
    pipe_ = script_.initial;
  }
  std::string_view TakeArrived() override {
    taken_ = pipe_.substr(0, kReadSize);
    pipe_.erase(0, taken_.size());
    Log("take " + std::to_string(taken_.size()));
    return taken_;
  }
  bool HasEnded() override {
    bool running = script_.runningChecks > 0 && !host_.ended;
    if (running) --script_.runningChecks;
    if (!running) pipe_ += std::exchange(script_.atExit, "");
    Log(running ? "running" : "ended");
    return !running;
  }
  std::optional<std::uint32_t> ExitCode() override { return 0; }
  std::uint32_t WaitForActivity() override {
    Log("wait");
    if (script_.waitError) return script_.waitError;
    if (script_.later.empty()) return 0;
    pipe_ += script_.later.front();
    script_.later.pop_front();
    return 0;
  }

 private:
  void Log(const std::string& what) { host_.log.push_back(id_ + ": " + what); }

  FakeConsole& host_;
  ChildScript script_;
  std::string id_;
  std::string pipe_;
  std::string taken_;
};

std::uint32_t FakeConsole::PlatformId() {
  log.push_back("platform");
  return platformId;
}

StartOutcome FakeConsole::Start(const char* interpreter, const Text& commandLine) {
  started.emplace_back(commandLine.view());
  programs.emplace_back(interpreter);
  log.push_back("start");
  if (startFails) return {nullptr, startError};
  ChildScript script;
  if (!children.empty()) {
    script = std::move(children.front());
    children.pop_front();
  }
  return {std::make_unique<Child>(*this, std::move(script), static_cast<int>(started.size())),
          0};
}

void FakeConsole::ProcessPendingEvents() {
  log.push_back("pump");
  if (onPump) onPump();
}
