// The built-in attack example: the virtual scenes through the SDK with the
// liveness modes, as a counter runs them. Timing-bound (the infrared check
// pairs frames 300 ms apart), so kept out of the sanitizer run, whose
// networks are too slow on a loaded machine for the live holder to pass in
// time; the clip runs and the engine's own liveness tests run there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/faceeval/liveness_fixture.h"
#include "tools/zqfaceeval/liveness_eval.h"

namespace zq::faceeval {
namespace {

namespace fs = std::filesystem;

class LivenessScenes : public testing::LivenessFixture {
 protected:
  LivenessScenes() : LivenessFixture("zq-faceeval-scenes") {}
};

// With both checks (the counter with an infrared camera) neither attack
// passes and the live holder does; the colour check alone (the default
// settings) lets the screen replay through, which is what the evaluation
// must show a deployer.
TEST_F(LivenessScenes, BuiltInScenesPerMode) {
  struct Case {
    int mode;
    bool print, screen;  // accepted
  };
  for (const Case& c : {Case{1, false, false}, Case{2, false, true}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    run_.mode = c.mode;
    const auto results = runPresentations(builtInPresentations(), run_);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].bonaFide);
    const auto& live = only(results, kBonaFideFolder);
    ASSERT_TRUE(live.ran) << live.problem;
    EXPECT_TRUE(live.accepted);
    const auto& print = only(results, "photo-print");
    const auto& screen = only(results, "screen-replay");
    ASSERT_TRUE(print.ran && screen.ran) << print.problem << screen.problem;
    EXPECT_EQ(print.accepted, c.print);
    EXPECT_EQ(screen.accepted, c.screen);
    EXPECT_TRUE(print.faceSeen && screen.faceSeen) << "rejected as attacks, not for want of a face";
    if (c.mode == 1) {
      EXPECT_EQ(results[1].accepted(), 0u);  // APCER 0 for both attacks
      EXPECT_EQ(results[2].accepted(), 0u);
    }
  }
}

}  // namespace
}  // namespace zq::faceeval
