// Scripted stand-ins for the window's controls and for the platform's process and pipe calls.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/window_description.h"
#include "common/controls.h"
#include "lookup/console.h"
#include "lookup/lookup_request.h"

class FakeControls : public Controls {
 public:
  ClickOrder clicks;  // what the window keeps for its lookups
  std::map<ControlId, std::string> texts;     // edit boxes and combo boxes
  std::map<ControlId, std::string> captions;  // labels
  std::vector<std::string> captionWrites;     // every caption written, in order
  int period = 0;
  int reads = 0;

  Text ReadText(ControlId box) override {
    ++reads;
    return Text(texts[box]);
  }
  void WriteText(ControlId box, const Text& text) override { texts[box] = std::string(text.view()); }
  // Output is kept as its bytes, with the code page it was to be decoded from.
  void WriteOutput(ControlId box, const Text& bytes, std::uint32_t codePage) override {
    texts[box] = std::string(bytes.view());
    outputCodePage = codePage;
  }
  std::uint32_t outputCodePage = 0;
  void WriteCaption(ControlId label, const Text& caption) override {
    captions[label] = std::string(caption.view());
    captionWrites.push_back(captions[label]);
  }
  void WritePeriod(ControlId, int milliseconds) override { period = milliseconds; }
  // As the window names its boxes: from their description.
  Text NameOf(ControlId box) override {
    const ControlDescription* entry = Describe(box);
    return entry ? Text(entry->spokenName) : Text();
  }
};

// What one child does: the bytes it has written before the runner first looks, the bytes it
// writes while the runner waits (one entry per wait), how many exit queries find it still
// running, bytes that reach the pipe between the last empty take and the exit query, and the
// error with which every wait fails (0: the waits work).
struct ChildScript {
  std::string initial;
  std::deque<std::string> later;
  int runningChecks = 0;
  std::string atExit;
  std::uint32_t waitError = 0;
};

class FakeConsole : public ConsoleHost {
 public:
  static constexpr std::size_t kReadSize = 16 * 1024;  // the most one take returns
  std::uint32_t platformId = kPlatformNt;
  std::deque<ChildScript> children;  // one per Start, in order
  bool startFails = false;
  std::uint32_t startError = 2;
  std::vector<std::string> log;      // every platform call, in order
  std::vector<std::string> started;  // command lines handed to Start
  std::vector<std::string> programs; // the interpreter each was handed to
  std::function<void()> onPump;      // what the window does when its events run
  bool ended = false;

  std::uint32_t PlatformId() override;
  std::uint32_t OutputCodePage() override { return kOemCodePage; }
  static constexpr std::uint32_t kOemCodePage = 850;
  StartOutcome Start(const char* interpreter, const Text& commandLine) override;
  void ProcessPendingEvents() override;
  void EndAllLookups() override { ended = true; log.push_back("end all"); }
  bool LookupsEnded() override { return ended; }
  Text SystemMessage(std::uint32_t error) override {
    return Text(("message " + std::to_string(error)).c_str());
  }

 private:
  class Child;
};
