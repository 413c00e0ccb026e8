/*
 * Builds each journal line from a local timestamp with milliseconds and writes it to the stream,
 * flushing every line.
 */
#include "app/verify/cycle_journal.h"

#include <ctime>

namespace zq::app {

std::string journalLine(std::chrono::system_clock::time_point when, std::string_view event, std::string_view text) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  // The remainder is negative before the epoch, e.g. -250, which the format step turns into 750.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char stamp[48];
  // The milliseconds are appended right after the n characters strftime wrote.
  const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));

  std::string line = stamp;
  line += ' ';
  line += event;
  if (!text.empty()) {
    line += ' ';
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return line;
}

void StreamJournal::note(std::string_view event, std::string_view text) {
  // With no stream, notes are dropped.
  if (out_ == nullptr) return;
  const std::string line = journalLine(clock_(), event, text) + "\n";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

}  // namespace zq::app
