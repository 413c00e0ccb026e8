// The error rates, the exact interval and the choice of a setting on
// made-up distance lists: no engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sdk/bridges/face_identification.h"
#include "tools/zqfaceeval/error_rates.h"

namespace zq::faceeval {
namespace {

constexpr float kNone = std::numeric_limits<float>::infinity();

TEST(FaceEvalRates, EveryDialogSettingMapsAsTheSdkMapsIt) {
  for (int s = kFirstSetting; s <= kLastSetting; ++s)
    EXPECT_EQ(engineThreshold(s), bridges::mapIdentifyThreshold(static_cast<float>(s) / 100.0f)) << s;
}

// Reference values of the exact (Clopper-Pearson) 95 % interval.
TEST(FaceEvalRates, ExactIntervalMatchesReferenceValues) {
  struct Case {
    size_t errors, attempts;
    double low, high;
  };
  for (const Case& c : {Case{0, 3, 0, 0.707598}, Case{1, 10, 0.002529, 0.445016}, Case{5, 10, 0.187086, 0.812914},
                        Case{10, 10, 0.691503, 1}, Case{0, 1491, 0, 0.002471}, Case{4, 1491, 0.000731, 0.006855},
                        Case{300, 600, 0.459244, 0.540756}}) {
    SCOPED_TRACE(std::to_string(c.errors) + " of " + std::to_string(c.attempts));
    const Interval i = binomialInterval(c.errors, c.attempts, 0.95);
    EXPECT_NEAR(i.low, c.low, 2e-6);
    EXPECT_NEAR(i.high, c.high, 2e-6);
  }
  const Interval none = binomialInterval(0, 0, 0.95);
  EXPECT_EQ(none.low, 0);
  EXPECT_EQ(none.high, 1);
}

TEST(FaceEvalRates, AttemptsNeededIsTheFirstCountWhoseIntervalMeetsTheRate) {
  for (double rate : {0.01, 0.001, 0.0001}) {
    const size_t n = attemptsNeeded(rate, 0.95);
    EXPECT_LE(binomialInterval(0, n, 0.95).high, rate) << rate;
    EXPECT_GT(binomialInterval(0, n - 1, 0.95).high, rate) << rate;
  }
  EXPECT_EQ(attemptsNeeded(0.001, 0.95), 3688u);  // 3.69 / rate: the two-sided rule of three
}

// Distances on the engine's scale: similarity 1 - (0.45 / 0.46) d. Setting 70
// accepts up to 0.46; distance 0.8 (similarity 0.217) passes settings up to
// 27 (0.27 x 0.7857 = 0.212) and fails from 28 on.
TEST(FaceEvalRates, TargetSettingAndItsSupportOnMadeUpLists) {
  struct Case {
    const char* what;
    std::vector<float> genuine, impostor;
    bool found;
    int setting;
    bool supported;
  };
  const std::vector<float> genuine{0.2f, 0.3f, 0.4f, 0.45f};
  const std::vector<Case> cases{
      {"enough impostors, all far", genuine, std::vector<float>(4000, 0.8f), true, 28, true},
      {"too few impostors to show 0.1 %", genuine, std::vector<float>(1000, 0.8f), true, 28, false},
      {"impostors as close as the genuine: nothing meets the target", genuine, std::vector<float>(100, 0.f), false, 0,
       false},
      {"no impostor attempt", genuine, {}, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rates = ratesBySetting(c.genuine, c.impostor);
    ASSERT_EQ(rates.size(), 100u);
    const auto point = chooseSetting(rates, 0.001, 0.95);
    EXPECT_EQ(point.setting.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(*point.setting, c.setting);
    }
    EXPECT_EQ(point.supported, c.supported);
    EXPECT_EQ(point.impostorAttemptsNeeded, 3688u);
  }
  // One close impostor among 4001 (0.025 %) meets 0.1 % where it is
  // accepted, but 1 in 4001 cannot show it (the interval reaches 0.14 %):
  // the choice moves to the first setting that rejects it (81: 0.3 has
  // similarity 0.707), at the price of three false rejects.
  std::vector<float> impostor(4000, 0.8f);
  impostor.push_back(0.3f);
  const auto rates = ratesBySetting(genuine, impostor);
  EXPECT_EQ(rates[80 - 1].falseAccepts, 1u);
  EXPECT_GT(binomialInterval(1, 4001, 0.95).high, 0.001);
  const auto point = chooseSetting(rates, 0.001, 0.95);
  ASSERT_TRUE(point.setting);
  EXPECT_EQ(*point.setting, 81);
  EXPECT_TRUE(point.supported);
  EXPECT_EQ(rates[81 - 1].falseAccepts, 0u);
  EXPECT_EQ(rates[81 - 1].falseRejects, 3u);
  EXPECT_NEAR(point.frr.low, binomialInterval(3, 4, 0.95).low, 1e-12);
}

TEST(FaceEvalRates, CountsPerSettingWithAttemptsThatSawNoFace) {
  const auto rates = ratesBySetting({0.2f, 0.45f, 0.5f, kNone}, {0.3f, 0.6f, kNone});
  const auto& at70 = rates[70 - 1];
  EXPECT_NEAR(at70.distance, 0.46f, 1e-5);
  EXPECT_EQ(at70.falseRejects, 2u);  // 0.5 and the attempt without a face
  EXPECT_EQ(at70.genuineAttempts, 4u);
  EXPECT_EQ(at70.falseAccepts, 1u);  // 0.3
  EXPECT_EQ(at70.impostorAttempts, 3u);
  // An attempt without a face is never accepted, not even at setting 1.
  EXPECT_EQ(rates.front().falseRejects, 1u);
  EXPECT_EQ(rates.front().falseAccepts, 2u);
  // Setting 100 takes only identical faces.
  EXPECT_EQ(rates.back().falseRejects, 4u);
  for (size_t i = 1; i < rates.size(); ++i) {
    EXPECT_LE(rates[i].falseAccepts, rates[i - 1].falseAccepts);
    EXPECT_GE(rates[i].falseRejects, rates[i - 1].falseRejects);
  }
}

}  // namespace
}  // namespace zq::faceeval
