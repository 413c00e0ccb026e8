// The liveness checks on made-up sequences of detected faces: a still face
// fails and a swaying one passes the colour check; the infrared check wants a
// face at the colour face's place and size; a check that is off reads -1.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "devices/analysis/liveness.h"

namespace zq::analysis {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const Clock::time_point kStart = Clock::now();
const cv::Size kVga(640, 480);

LivenessSample at(int ms, cv::Size picture, std::vector<cv::Rect2f> faces) {
  return {kStart + milliseconds(ms), picture, std::move(faces)};
}

// A 170-pixel face near the middle of a 640 x 480 picture, moved by `dx`,
// `dy` pixels and scaled by `scale` about its centre.
cv::Rect2f face(float dx = 0, float dy = 0, float scale = 1) {
  const float w = 170 * scale, h = 200 * scale;
  return {235 + dx + (170 - w) / 2, 120 + dy + (200 - h) / 2, w, h};
}

// Colour faces every 66 ms (what the detector manages for one of two
// cameras) for `ms` milliseconds, placed by `where(t)`.
ColourLiveness colourRun(int ms, const std::function<cv::Rect2f(int)>& where) {
  ColourLiveness c;
  for (int t = 0; t <= ms; t += 66) c.add(at(t, kVga, {where(t)}));
  return c;
}

TEST(ColourLiveness, StillFaceFailsMovingFacePassesWithinHalfASecond) {
  struct Case {
    const char* name;
    std::function<cv::Rect2f(int)> where;
    bool passes;
  };
  const double w = 2 * M_PI / 3000;  // a slow sway, one round in 3 s
  for (const Case& c : {
           Case{"perfectly still", [](int) { return face(); }, false},
           Case{"detector jitter of half a pixel", [](int t) { return face(t % 132 ? 0.5f : 0.f); }, false},
           Case{"sway of 12 x 8 pixels", [&](int t) { return face(12 * std::sin(w * t), 8 * std::cos(w * t)); },
                true},
           Case{"leaning in (size only)", [](int t) { return face(0, 0, 1 + 0.04f * t / 400); }, true},
       }) {
    SCOPED_TRACE(c.name);
    const ColourLiveness live = colourRun(400, c.where);
    EXPECT_EQ(live.passed(), c.passes) << live.score();
    if (c.passes) {
      EXPECT_GE(live.score(), ColourLiveness::kPassScore);
    } else {
      EXPECT_LT(live.score(), ColourLiveness::kPassScore);
    }
  }
}

TEST(ColourLiveness, NoVerdictBeforeEnoughFacesAndAnotherFaceIsNoMotion) {
  ColourLiveness c;
  EXPECT_EQ(c.score(), 0.f) << "nothing measured yet";
  c.add(at(0, kVga, {}));  // frames without a face count for nothing
  c.add(at(33, kVga, {face()}));
  c.add(at(66, kVga, {face(10, 0)}));
  EXPECT_GT(c.score(), 0.f);
  EXPECT_FALSE(c.passed()) << "two faces are too few to tell";

  // A still photo, then the largest face switches to another still photo
  // elsewhere: a jump of a whole face is a new face, not motion.
  ColourLiveness swap;
  for (int t = 0; t < 300; t += 33) swap.add(at(t, kVga, {face()}));
  for (int t = 300; t < 600; t += 33) swap.add(at(t, kVga, {cv::Rect2f(20, 20, 150, 180)}));
  EXPECT_FALSE(swap.passed());
  EXPECT_EQ(swap.score(), 0.f);
}

// Colour and infrared faces alternating every 33 ms for `ms` milliseconds.
InfraredLiveness infraredRun(int ms, cv::Size infraredPicture, const std::function<std::vector<cv::Rect2f>(int)>& ir) {
  InfraredLiveness live;
  for (int t = 0; t <= ms; t += 66) {
    live.addColour(at(t, kVga, {face()}));
    live.addInfrared(at(t + 33, infraredPicture, ir(t)));
  }
  return live;
}

TEST(InfraredLiveness, FaceMustBeThereInPlaceAndInSize) {
  struct Case {
    const char* name;
    cv::Size picture;
    std::function<std::vector<cv::Rect2f>(int)> faces;
    bool passes;
  };
  const cv::Size hd(1280, 720);
  for (const Case& c : {
           Case{"same place and size", kVga, [](int) { return std::vector{face(6, -4)}; }, true},
           // The same place relative to a larger picture of another shape.
           Case{"larger picture", hd,
                [](int) { return std::vector{cv::Rect2f(470 + 10, 180, 340, 300)}; }, true},
           Case{"a screen: no face", kVga, [](int) { return std::vector<cv::Rect2f>{}; }, false},
           Case{"misplaced", kVga, [](int) { return std::vector{face(200, 0)}; }, false},
           Case{"too small (a photo far behind)", kVga, [](int) { return std::vector{face(0, 0, 0.5f)}; }, false},
           Case{"a second face beside the right one", kVga,
                [](int) { return std::vector{cv::Rect2f(10, 10, 100, 120), face()}; }, true},
           Case{"face in one infrared frame of three", kVga,
                [](int t) { return t % 198 == 0 ? std::vector{face()} : std::vector<cv::Rect2f>{}; }, false},
       }) {
    SCOPED_TRACE(c.name);
    const InfraredLiveness live = infraredRun(400, c.picture, c.faces);
    EXPECT_EQ(live.passed(), c.passes) << live.score();
    if (!c.passes) {
      EXPECT_LT(live.score(), InfraredLiveness::kPassScore);
    }
  }
}

TEST(InfraredLiveness, UnmeasuredWithoutInfraredFramesNearInTime) {
  InfraredLiveness live;
  for (int t = 0; t < 400; t += 33) live.addColour(at(t, kVga, {face()}));
  EXPECT_EQ(live.score(), 0.f);
  // Infrared frames from long before do not pair with these colour frames.
  live.addInfrared(at(-1000, kVga, {face()}));
  EXPECT_EQ(live.score(), 0.f);
  EXPECT_FALSE(live.passed());
  // Too few pairs: a score so far, no pass yet.
  InfraredLiveness few;
  few.addColour(at(0, kVga, {face()}));
  few.addInfrared(at(20, kVga, {face()}));
  EXPECT_GT(few.score(), 0.f);
  EXPECT_FALSE(few.passed());
}

TEST(LivenessChecks, ModesScoresAndTheVerdict) {
  struct Case {
    int mode;
    bool colourOn, infraredOn;
  };
  for (const Case& c : {Case{0, false, false}, Case{1, true, true}, Case{2, true, false}, Case{3, false, true},
                        Case{7, false, false}}) {
    SCOPED_TRACE(c.mode);
    // A live person: swaying in colour, present in infrared.
    LivenessChecks live(c.mode);
    EXPECT_EQ(live.colourScore(), c.colourOn ? 0.f : -1.f);
    EXPECT_EQ(live.infraredScore(), c.infraredOn ? 0.f : -1.f);
    EXPECT_EQ(live.passed(), !c.colourOn && !c.infraredOn) << "an enabled check passes only once measured";
    for (int t = 0; t <= 400; t += 66) {
      const cv::Rect2f f = face(t / 20.f, 0);
      live.addColour(at(t, kVga, {f}));
      live.addInfrared(at(t + 20, kVga, {f}));
    }
    EXPECT_TRUE(live.passed());
    EXPECT_EQ(live.colourScore() >= 0, c.colourOn);
    EXPECT_EQ(live.infraredScore() >= 0, c.infraredOn);

    // A still photo in front of an infrared camera that shows no face.
    LivenessChecks photo(c.mode);
    for (int t = 0; t <= 400; t += 66) {
      photo.addColour(at(t, kVga, {face()}));
      photo.addInfrared(at(t + 20, kVga, {}));
    }
    EXPECT_EQ(photo.passed(), !c.colourOn && !c.infraredOn);
    EXPECT_EQ(photo.colourScore(), c.colourOn ? 0.f : -1.f);
    EXPECT_EQ(photo.infraredScore(), c.infraredOn ? 0.f : -1.f);
  }
}

}  // namespace
}  // namespace zq::analysis
