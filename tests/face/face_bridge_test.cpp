// The face exports over a recording stand-in for the engine: the binding's
// lifetime, the per-slot overlay switch, the threshold mapping's exact
// single-precision values and the pass-through of every argument.
#include <dlfcn.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "../sdk/sdk_fixture.h"
#include "sdk/bridges/face_identification.h"
#include "sdk/bridges/image_analysis_library.h"

namespace zq::test {
namespace {

using bridges::FaceIdentification;
using bridges::ImageAnalysisLibrary;

// Each test binds against the fake engine in FAKE_FACE_ENGINE_DIR and ends released with the
// search folder reset, so no binding leaks into the next test.
class FaceBridgeTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    ImageAnalysisLibrary::setSearchFolderForTesting(FAKE_FACE_ENGINE_DIR);
  }
  void TearDown() override {
    ZQFIRelease();
    ImageAnalysisLibrary::setSearchFolderForTesting("");
    SdkTest::TearDown();
  }

  // Looks up a fake-only symbol in the bound module; null without a binding, so calls() and
  // clearCalls() then quietly do nothing.
  template <typename Fn>
  Fn fakeFn(const char* name) {
    auto* lib = FaceIdentification::instance().library();
    return lib && lib->module() ? reinterpret_cast<Fn>(dlsym(lib->module(), name)) : nullptr;
  }
  // The fake's recorded calls in order, each copied at once because every FakeFace_call result is
  // overwritten by the next.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    auto count = fakeFn<int (*)()>("FakeFace_callCount");
    auto call = fakeFn<const char* (*)(int)>("FakeFace_call");
    if (count && call)
      for (int i = 0, n = count(); i < n; ++i) out.emplace_back(call(i));
    return out;
  }
  void clearCalls() {
    if (auto clear = fakeFn<void (*)()>("FakeFace_clear")) clear();
  }
  // The overlay switch and its two parameters live on the slot's grabber callback; detect and stop
  // are judged by reading them back.
  sdk::CSampleGrabberCB& grabber(int device) { return sdk::SdkState::instance().slot(device)->grabberCallback; }
  bool overlayOn(int device) { return grabber(device).faceOverlay.load(); }
};

struct Reported {
  float similarity, colour, infrared;
  int state;
};
// Reports from the engine callback land here; each test clears it before the call it checks.
std::vector<Reported> g_reports;
void record(float s, float c, float i, int state) { g_reports.push_back({s, c, i, state}); }

// Nothing has been created, so detect, stop, identify, compare and release all answer 0, the
// overlay stays off and the callback never runs.
TEST_F(FaceBridgeTest, EveryExportButCreateAnswersZeroWithoutABinding) {
  EXPECT_EQ(ZQFIDetectFace(2, 1, 0), 0);
  EXPECT_FALSE(overlayOn(2));
  EXPECT_EQ(ZQFIStopDetectFace(2), 0);
  g_reports.clear();
  EXPECT_EQ(ZQFIStartIdentifyThread("zp.bmp", 0.7f, 0, 2, 5, "/tmp/live.jpg", record), 0);
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(ZQFIPhotoCompare(1, 2, 3, 4), 0);
  EXPECT_EQ(ZQFIRelease(), 0);
}

TEST_F(FaceBridgeTest, CreateBindsOnceAndPassesTheEngineCodeThrough) {
  ASSERT_EQ(ZQFICreate(2), 1);
  auto* first = FaceIdentification::instance().library();
  // The fake's FIEFCreate now answers -4, which the second create returns unchanged; the result is
  // set back to 1 at the end.
  fakeFn<void (*)(int)>("FakeFace_setCreateResult")(-4);
  EXPECT_EQ(ZQFICreate(7), -4);  // a second create keeps the binding
  EXPECT_EQ(FaceIdentification::instance().library(), first);
  // DIInit appears once: the second create keeps the binding and only calls FIEFCreate again with
  // its own option.
  EXPECT_EQ(calls(), (std::vector<std::string>{"DIInit", "FIEFCreate 2", "FIEFCreate 7"}));
  fakeFn<void (*)(int)>("FakeFace_setCreateResult")(1);
}

TEST_F(FaceBridgeTest, ReleaseTwiceTheSecondAnswersZero) {
  ASSERT_EQ(ZQFICreate(2), 1);
  clearCalls();
  auto* lib = FaceIdentification::instance().library();
  auto calls = reinterpret_cast<const char* (*)(int)>(dlsym(lib->module(), "FakeFace_call"));
  ASSERT_NE(calls, nullptr);
  EXPECT_EQ(ZQFIRelease(), 1);
  EXPECT_FALSE(FaceIdentification::instance().bound());
  EXPECT_EQ(ZQFIRelease(), 0);
  EXPECT_EQ(ZQFIDetectFace(2, 1, 0), 0);  // released: back to no binding
}

TEST_F(FaceBridgeTest, EngineThatCannotBeLoadedLeavesNoBinding) {
  ImageAnalysisLibrary::setSearchFolderForTesting("/nonexistent-zq-folder");
  // If the loader finds an engine by its bare name, the bridge could bind it despite the bogus
  // folder, so the failure cannot be shown and the test is skipped.
  if (void* h = dlopen(ImageAnalysisLibrary::kFileName, RTLD_NOW)) {  // the bare name must not resolve
    dlclose(h);
    GTEST_SKIP() << "an engine is already reachable by its bare name";
  }
  EXPECT_EQ(ZQFICreate(2), 0);
  EXPECT_FALSE(FaceIdentification::instance().bound());
  EXPECT_EQ(ZQFIRelease(), 0);
}

// The partial fake has no FIEFCreate or FIEFStartIdentifyThread: each missing entry answers 0
// while the binding itself stays.
TEST_F(FaceBridgeTest, MissingEntryPointsAnswerZero) {
  ImageAnalysisLibrary::setSearchFolderForTesting(FAKE_FACE_ENGINE_PARTIAL_DIR);
  EXPECT_EQ(ZQFICreate(2), 0);  // no FIEFCreate: 0, but the engine is bound
  ASSERT_TRUE(FaceIdentification::instance().bound());
  g_reports.clear();
  EXPECT_EQ(ZQFIStartIdentifyThread("zp.bmp", 0.7f, 0, 2, 5, "/tmp/live.jpg", record), 0);
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(ZQFIDetectFace(2, 1, 0), 1);  // the overlay needs only the binding
  EXPECT_EQ(ZQFIRelease(), 1);
}

TEST_F(FaceBridgeTest, OverlaySwitchPerSlotOtherSlotsMeanOne) {
  ASSERT_EQ(ZQFICreate(2), 1);
  struct Case {
    int device, p1, p2, slot;
  };
  // Devices 2 and 3 use their own slots; 7, 0 and -2 all fall on slot 1, and both parameters are
  // stored as given.
  for (const Case c : {Case{2, 1, 0, 2}, Case{3, 1, 1, 3}, Case{7, 5, 6, 1}, Case{0, 8, 9, 1}, Case{-2, 3, 4, 1}}) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(ZQFIDetectFace(c.device, c.p1, c.p2), 1);
    EXPECT_TRUE(overlayOn(c.slot));
    EXPECT_EQ(grabber(c.slot).faceOverlayParams[0].load(), c.p1);
    EXPECT_EQ(grabber(c.slot).faceOverlayParams[1].load(), c.p2);
    EXPECT_EQ(ZQFIStopDetectFace(c.device), 1);
    EXPECT_FALSE(overlayOn(c.slot));
    EXPECT_EQ(grabber(c.slot).faceOverlayParams[0].load(), c.p1) << "stop leaves the parameters";
  }
  // Detect on slot 2 leaves slots 1 and 3 off, and release does not clear slot 2's switch.
  ZQFIDetectFace(2, 1, 0);
  EXPECT_FALSE(overlayOn(1));
  EXPECT_FALSE(overlayOn(3));
  ZQFIRelease();
  EXPECT_TRUE(overlayOn(2)) << "release leaves the switches to the caller";
}

// The raw bit pattern, so float results compare exactly instead of within a tolerance.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(FaceBridgeTest, ThresholdMappingInSinglePrecision) {
  // Below 0.7 the input is scaled by low; from 0.7 up the result is 0.55 plus slope times the
  // excess, with 0.7 giving 0.55 and 1 giving 1; each case must match these single-precision
  // expressions bit for bit.
  const float low = std::bit_cast<float>(uint32_t{0x3F492493});
  const float slope = std::bit_cast<float>(uint32_t{0x3FBFFFFF});
  struct Case {
    float in, expected;
  };
  for (const Case c : {Case{0.7f, 0.55f}, Case{1.f, 1.f}, Case{0.69f, 0.69f * low}, Case{0.5f, 0.5f * low},
                       Case{0.8f, (0.8f - 0.7f) * slope + 0.55f}, Case{0.9f, (0.9f - 0.7f) * slope + 0.55f},
                       Case{0.f, 0.f}, Case{0.6999999f, 0.6999999f * low}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(bits(bridges::mapIdentifyThreshold(c.in)), bits(c.expected));
  }
  // The same mapping as readable numbers, e.g. 0.8 gives (0.8 - 0.7) * slope + 0.55, about 0.7.
  EXPECT_NEAR(bridges::mapIdentifyThreshold(0.69f), 0.542143f, 1e-6f);
  EXPECT_NEAR(bridges::mapIdentifyThreshold(0.5f), 0.392857f, 1e-6f);
  EXPECT_NEAR(bridges::mapIdentifyThreshold(0.8f), 0.7f, 1e-6f);
  EXPECT_NEAR(bridges::mapIdentifyThreshold(0.9f), 0.85f, 1e-6f);
  // The slope is 1.4999999, not 1.5: 0.9 lands below what 1.5 would give.
  EXPECT_NE(bits(bridges::mapIdentifyThreshold(0.9f)), bits((0.9f - 0.7f) * 1.5f + 0.55f));
}

TEST_F(FaceBridgeTest, StartIdentifyPassesArgumentsWithTheMappedThreshold) {
  ASSERT_EQ(ZQFICreate(2), 1);
  for (float t : {0.7f, 0.69f, 1.f}) {
    clearCalls();
    g_reports.clear();
    // The fake prints the threshold as the eight hex digits of its bits, so the expected text is
    // built from the mapped value; the path with a space arrives whole.
    EXPECT_EQ(ZQFIStartIdentifyThread("zp.bmp", t, 0, 3, 5, "/tmp/live 1.jpg", record), 1);
    char expected[256];
    std::snprintf(expected, sizeof expected, "FIEFStartIdentifyThread zp.bmp %08X 0 3 5 /tmp/live 1.jpg",
                  bits(bridges::mapIdentifyThreshold(t)));
    EXPECT_EQ(calls(), (std::vector<std::string>{expected}));
    ASSERT_EQ(g_reports.size(), 1u);  // the engine's report reaches the caller unchanged
    EXPECT_EQ(g_reports[0].similarity, -20001.f);
    EXPECT_EQ(g_reports[0].state, -1);
  }
  const uint32_t b055 = bits(0.55f);
  clearCalls();
  // Option 9, mode 1 and timeout 3 must arrive in that order, and 0.7 must map to exactly the bits
  // of 0.55.
  ZQFIStartIdentifyThread("a.bmp", 0.7f, 9, 1, 3, "x.jpg", record);
  char expected[128];
  std::snprintf(expected, sizeof expected, "FIEFStartIdentifyThread a.bmp %08X 9 1 3 x.jpg", b055);
  EXPECT_EQ(calls(), (std::vector<std::string>{expected}));
}

// The engine reads a mode it does not know as "no liveness": the bridge
// refuses it instead, with its reason in the diagnostic report.
TEST_F(FaceBridgeTest, LivenessModeOutsideZeroToThreeIsRefusedAndReported) {
  ASSERT_EQ(ZQFICreate(2), 1);
  // With error boxes on, the refusal's text also lands in messages, which is checked alongside the
  // log.
  sdk::setErrorBoxEnabled(true);
  for (int mode : {-1, 4, 7}) {
    SCOPED_TRACE(mode);
    clearCalls();
    g_reports.clear();
    messages.clear();
    EXPECT_EQ(ZQFIStartIdentifyThread("zp.bmp", 0.7f, 0, mode, 5, "/tmp/live.jpg", record), 0);
    EXPECT_TRUE(calls().empty()) << "the engine never sees the mode";
    EXPECT_TRUE(g_reports.empty());
    const std::string reason = "liveness mode " + std::to_string(mode) + " is not 0-3";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(reason), std::string::npos) << messages[0];
    EXPECT_NE(logText().find(reason), std::string::npos);
  }
  for (int mode : {0, 3}) {  // the ends of the range still start
    clearCalls();
    EXPECT_EQ(ZQFIStartIdentifyThread("zp.bmp", 0.7f, 0, mode, 5, "/tmp/live.jpg", record), 1);
    EXPECT_EQ(calls().size(), 1u);
  }
}

TEST_F(FaceBridgeTest, PhotoCompareAndReleasePassThrough) {
  ASSERT_EQ(ZQFICreate(2), 1);
  clearCalls();
  // The fake answers the sum of its arguments, 1 - 2 + 30 + 400 = 429, so the result shows all
  // four arrived.
  EXPECT_EQ(ZQFIPhotoCompare(1, -2, 30, 400), 429);
  EXPECT_EQ(calls(), (std::vector<std::string>{"FIEFPhotoCompare 1,-2,30,400"}));
  clearCalls();
  // FIEFRelease before the module's own release (DIUnit) goes with the binding.
  auto* lib = FaceIdentification::instance().library();
  auto count = reinterpret_cast<int (*)()>(dlsym(lib->module(), "FakeFace_callCount"));
  auto call = reinterpret_cast<const char* (*)(int)>(dlsym(lib->module(), "FakeFace_call"));
  // A second dlopen handle keeps the fake loaded even if the release closes the binding's handle,
  // so count and call can still read its log; it is closed once read.
  void* keep = dlopen((std::string(FAKE_FACE_ENGINE_DIR) + "/libDIImageMgr.so").c_str(), RTLD_NOW);
  EXPECT_EQ(ZQFIRelease(), 1);
  ASSERT_EQ(count(), 2);
  EXPECT_STREQ(call(0), "FIEFRelease");
  EXPECT_STREQ(call(1), "DIUnit");
  dlclose(keep);
}

}  // namespace
}  // namespace zq::test
