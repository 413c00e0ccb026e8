/*
 * Keeps one list of recording stretches in running time, each with the file time of its start.
 * open, close and end grow that list and fix its ends; recorded and keep translate running time
 * into file time against it. open must come first: before it, keep finds nothing and recorded
 * gives zero.
 */
#include "platform/media/gstreamer/recording_timeline.h"

#include <algorithm>

namespace zq::media::gst {

void RecordingTimeline::open(Ns at) {
  if (ended_ || isOpen()) return;
  Ns fileBegin = 0;
  if (!stretches_.empty()) {
    const Stretch& last = stretches_.back();
    // A resume before the last pause moves up to the pause, so stretches never overlap and stay in
    // time order.
    at = std::max(at, last.end);
    // Each stretch starts in the file where the previous one ended: [10,20) at file 0, resumed at
    // 30, gives [30,...) at file 10.
    fileBegin = last.fileBegin + (last.end - last.begin);
  }
  stretches_.push_back({at, kOpenEnd, fileBegin});
}

void RecordingTimeline::close(Ns at) {
  if (!isOpen()) return;
  Stretch& last = stretches_.back();
  last.end = std::max(at, last.begin);
}

void RecordingTimeline::end(Ns at) {
  if (ended_) return;
  if (!stretches_.empty()) at = std::max(at, stretches_.back().begin);
  close(at);
  ended_ = true;
  endAt_ = at;
}

RecordingTimeline::Ns RecordingTimeline::recorded(Ns now) const {
  if (stretches_.empty()) return 0;
  const Stretch& last = stretches_.back();
  const Ns end = last.end == kOpenEnd ? std::max(now, last.begin) : last.end;
  return last.fileBegin + (end - last.begin);
}

std::optional<RecordingTimeline::Kept> RecordingTimeline::keep(Ns pts, Ns duration) const {
  const Ns dataEnd = duration > 0 ? pts + duration : pts;
  for (const Stretch& s : stretches_) {
    if (s.end <= pts) continue;  // this stretch ended before the data
    // A frame (zero duration) at exactly s.begin is kept, while data ending exactly at s.begin is
    // not.
    if (s.begin > dataEnd || (s.begin == dataEnd && duration > 0)) break;  // later stretches start later still
    const Ns begin = std::max(pts, s.begin);
    const Ns end = duration > 0 ? std::min(dataEnd, s.end) : pts;
    return Kept{begin, end, s.fileBegin + (begin - s.begin)};
  }
  return std::nullopt;
}

}  // namespace zq::media::gst
