// The verification cycle's journal: one line per step an operator, an
// integrator or a supervising service may follow (the counter is ready, a
// card was read, a comparison started, the verdict, the reset, a message box
// that waits for OK). Velmora writes it to its standard output, so a
// terminal, a service manager's journal or a script sees each verdict as it
// is shown.
//
// A line is "<local time> <event> <text>": the time as
// YYYY-MM-DDThh:mm:ss.mmm, the event one word, the text UTF-8 as the window
// shows it. Card data (name, ID number) never goes into the journal; a
// verdict line names its record by the verification time instead (the live
// photo's file name), which the record browser and zqrecords show.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace zq::app {

class CycleJournal {
 public:
  virtual ~CycleJournal() = default;
  virtual void note(std::string_view event, std::string_view text) = 0;
};

/// Journal lines into a C stream, each flushed at once (a pipe reader sees
/// the verdict when it happens, not when a buffer fills).
class StreamJournal : public CycleJournal {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit StreamJournal(std::FILE* out, Clock clock = [] { return std::chrono::system_clock::now(); })
      : out_(out), clock_(std::move(clock)) {}
  void note(std::string_view event, std::string_view text) override;

 private:
  std::FILE* out_;
  Clock clock_;
};

/// One journal line without its newline (the text's line breaks become blanks,
/// so that a line is always one event).
std::string journalLine(std::chrono::system_clock::time_point when, std::string_view event, std::string_view text);

}  // namespace zq::app
