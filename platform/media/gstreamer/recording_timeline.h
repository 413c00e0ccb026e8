// Which captured data goes into a recording file, decided by capture time.
//
// The recording is a list of stretches of the pipeline's running time:
// [start, first pause), [resume, next pause), ... [last resume, stop). Every
// stream of the file (picture and sound) is cut against the same stretches,
// whatever its latency or however late its thread runs, and each kept piece
// moves to file time: its running time less the time left out before it
// (the wait before the start and the pauses). So sound and picture start,
// pause, resume and end at the same moment in the file.
//
// Plain logic without GStreamer: the recording branch feeds it the running
// times of buffers and applies the answer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zq::media::gst {

class RecordingTimeline {
 public:
  using Ns = std::int64_t;  // nanoseconds of running time
  static constexpr Ns kOpenEnd = INT64_MAX;

  /// Starts or resumes the recording at `at`. Ignored while open, after the
  /// end, or at a time before the last pause (time runs forward).
  void open(Ns at);
  /// Pauses at `at`. Ignored unless open.
  void close(Ns at);
  /// Ends the recording at `at`: nothing at or after it is recorded, and
  /// nothing opens it again.
  void end(Ns at);

  bool started() const { return !stretches_.empty(); }
  bool isOpen() const { return !stretches_.empty() && stretches_.back().end == kOpenEnd; }
  bool ended() const { return ended_; }
  /// Time in the file so far, counting an open stretch up to `now`.
  Ns recorded(Ns now) const;

  /// The part of [pts, pts + duration) that goes into the file: `begin` and
  /// `end` in running time (inside one stretch), `filePts` where `begin`
  /// lands in the file. A zero duration asks about the instant `pts` alone
  /// (a video frame: it is in or out as a whole). Data that spans a pause
  /// keeps its part before the pause.
  struct Kept {
    Ns begin, end, filePts;
  };
  std::optional<Kept> keep(Ns pts, Ns duration) const;

  /// True when data reaching up to `dataEnd` has passed the end of the
  /// recording: the stream has delivered everything the file takes from it.
  bool pastEnd(Ns dataEnd) const { return ended_ && dataEnd >= endAt_; }

 private:
  struct Stretch {
    Ns begin, end, fileBegin;  // fileBegin: the file time of `begin`
  };
  std::vector<Stretch> stretches_;
  bool ended_ = false;
  Ns endAt_ = kOpenEnd;
};

}  // namespace zq::media::gst
