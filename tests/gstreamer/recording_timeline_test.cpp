// What of each stream a recording keeps, by capture time: the start, pauses,
// resumes and the stop cut sound and picture at the same instants, and kept
// data moves to file time without gaps or overlaps.
#include "platform/media/gstreamer/recording_timeline.h"

#include <gtest/gtest.h>

#include <optional>

namespace zq::media::gst {
namespace {

using Ns = RecordingTimeline::Ns;
constexpr Ns kMs = 1'000'000;

// Started at 1 s, paused at 3 s, resumed at 5 s, ended at 7 s: four seconds
// in the file.
RecordingTimeline recordingWithOnePause() {
  RecordingTimeline t;
  t.open(1000 * kMs);
  t.close(3000 * kMs);
  t.open(5000 * kMs);
  t.end(7000 * kMs);
  return t;
}

TEST(RecordingTimelineTest, FramesAreInOrOutByTheirCaptureTime) {
  const RecordingTimeline t = recordingWithOnePause();
  struct Case {
    Ns pts;
    std::optional<Ns> filePts;  // none: not in the file
  } cases[] = {
      {999 * kMs, std::nullopt},   // before the start
      {1000 * kMs, 0},             // the start itself
      {2999 * kMs, 1999 * kMs},    // the last instant before the pause
      {3000 * kMs, std::nullopt},  // the pause
      {4000 * kMs, std::nullopt},
      {5000 * kMs, 2000 * kMs},  // the resume follows on from the pause in the file
      {6999 * kMs, 3999 * kMs},
      {7000 * kMs, std::nullopt},  // the stop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pts / kMs);
    const auto kept = t.keep(c.pts, 0);
    ASSERT_EQ(kept.has_value(), c.filePts.has_value());
    if (kept) {
      EXPECT_EQ(kept->filePts, *c.filePts);
    }
  }
  EXPECT_EQ(t.recorded(9000 * kMs), 4000 * kMs);
}

TEST(RecordingTimelineTest, SoundAcrossACutKeepsOnlyItsRecordedPart) {
  const RecordingTimeline t = recordingWithOnePause();
  struct Case {
    Ns pts, duration;
    Ns begin, end, filePts;
  } cases[] = {
      {995 * kMs, 10 * kMs, 1000 * kMs, 1005 * kMs, 0},                 // across the start
      {2995 * kMs, 10 * kMs, 2995 * kMs, 3000 * kMs, 1995 * kMs},       // across the pause
      {4995 * kMs, 10 * kMs, 5000 * kMs, 5005 * kMs, 2000 * kMs},       // across the resume
      {6995 * kMs, 10 * kMs, 6995 * kMs, 7000 * kMs, 3995 * kMs},       // across the stop
      {2500 * kMs, 3000 * kMs, 2500 * kMs, 3000 * kMs, 1500 * kMs},     // over the whole pause
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pts / kMs);
    const auto kept = t.keep(c.pts, c.duration);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->begin, c.begin);
    EXPECT_EQ(kept->end, c.end);
    EXPECT_EQ(kept->filePts, c.filePts);
  }
  EXPECT_FALSE(t.keep(3000 * kMs, 2000 * kMs)) << "the pause exactly";
  EXPECT_FALSE(t.keep(990 * kMs, 10 * kMs)) << "ends where the recording starts";
}

TEST(RecordingTimelineTest, StreamsSlicedDifferentlyFillTheSameFileTimeWithoutGapsOrOverlaps) {
  RecordingTimeline t;
  t.open(333 * kMs);
  t.close(1234 * kMs);
  t.open(2001 * kMs);
  t.close(2500 * kMs);
  t.open(2600 * kMs);
  t.end(4321 * kMs);
  const Ns inFile = t.recorded(0);
  EXPECT_EQ(inFile, (1234 - 333 + 2500 - 2001 + 4321 - 2600) * kMs);

  // Sound in 10 ms blocks, from before the start to after the stop.
  Ns next = 0, sound = 0;
  for (Ns pts = 0; pts < 5000 * kMs; pts += 10 * kMs) {
    const auto kept = t.keep(pts, 10 * kMs);
    if (!kept) continue;
    EXPECT_EQ(kept->filePts, next) << "at " << pts / kMs << " ms";
    next = kept->filePts + (kept->end - kept->begin);
    sound += kept->end - kept->begin;
  }
  EXPECT_EQ(sound, inFile);

  // Frames at 30 per second: one frame's worth of the same time at most.
  int frames = 0;
  for (Ns pts = 0; pts < 5000 * kMs; pts += 33'333'333) frames += t.keep(pts, 0) ? 1 : 0;
  EXPECT_NEAR(frames / 30.0, static_cast<double>(inFile) / 1e9, 3.0 / 30);
}

TEST(RecordingTimelineTest, TheEndClosesForGoodAndTellsWhenAStreamHasDeliveredIt) {
  RecordingTimeline t;
  EXPECT_FALSE(t.keep(0, 0)) << "held before the start";
  t.open(1000 * kMs);
  t.close(2000 * kMs);
  EXPECT_FALSE(t.pastEnd(9000 * kMs)) << "a pause is not the end";
  t.end(3000 * kMs);  // stopped while paused: the pause is not recorded
  EXPECT_EQ(t.recorded(0), 1000 * kMs);
  EXPECT_FALSE(t.keep(2500 * kMs, 0));
  EXPECT_FALSE(t.pastEnd(2999 * kMs));
  EXPECT_TRUE(t.pastEnd(3000 * kMs));

  t.open(4000 * kMs);
  EXPECT_FALSE(t.isOpen()) << "nothing reopens an ended recording";
  EXPECT_FALSE(t.keep(4500 * kMs, 0));

  RecordingTimeline never;
  never.end(500 * kMs);
  EXPECT_FALSE(never.keep(100 * kMs, 10 * kMs)) << "stopped before it started: an empty file";
  EXPECT_TRUE(never.pastEnd(500 * kMs));
}

TEST(RecordingTimelineTest, AResumeEarlierThanThePauseDoesNotRewindTheFile) {
  RecordingTimeline t;
  t.open(1000 * kMs);
  t.close(2000 * kMs);
  t.open(1500 * kMs);  // a clock read out of order
  const auto kept = t.keep(2000 * kMs, 0);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->filePts, 1000 * kMs) << "the file goes on from the pause";
}

}  // namespace
}  // namespace zq::media::gst
