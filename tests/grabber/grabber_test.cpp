/*
 * Drives the sample-grabber callback with the fake analysis engine and reads back the engine's
 * call log to see which entry point each setting reaches and with what arguments. Frames go in
 * through platform->pushFrame, pass through the slot's grabber callback, which may call the
 * engine, rotate the frame, keep a clean copy or save it as a bitmap. Other tests exercise the
 * pure helpers (analysisRegion, rotateFrame) directly, the SetTurn/GetTurn numbering and the graph
 * rebuilds it triggers, and how the engine library is bound and released by InitDll/UnInitDll.
 */
#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>

#include "grabber_fixture.h"
#include "sdk/core/frame_rotation.h"
#include "sdk/core/sample_grabber_cb.h"

namespace zq::test {

using sdk::AnalysisRegion;

// For code 0 the last two entries are 480 minus the third and fourth preset values (480-30=450,
// 480-40=440); the other codes swap and mirror the same four numbers, e.g. code 3 gives 640-10=630
// and 640-20=620.
TEST(AnalysisRegion, PresetSeenThroughEachRotation) {
  const int p[4] = {10, 20, 30, 40};
  EXPECT_EQ(sdk::analysisRegion(0, 640, 480, p), (AnalysisRegion{10, 20, 450, 440}));
  EXPECT_EQ(sdk::analysisRegion(1, 640, 480, p), (AnalysisRegion{440, 450, 630, 620}));
  EXPECT_EQ(sdk::analysisRegion(2, 640, 480, p), (AnalysisRegion{40, 30, 10, 20}));
  EXPECT_EQ(sdk::analysisRegion(3, 640, 480, p), (AnalysisRegion{630, 620, 30, 40}));
}

// 480 - INT_MIN does not fit in an int; the expectations show such a result pinned to INT_MAX,
// while 480 - INT_MAX, which fits, is kept as is.
TEST(AnalysisRegion, ExtremePresetIsPinnedInsteadOfOverflowing) {
  constexpr int lo = INT_MIN, hi = INT_MAX;
  const int p[4] = {lo, hi, lo, hi};
  EXPECT_EQ(sdk::analysisRegion(0, 640, 480, p), (AnalysisRegion{lo, hi, hi, 480 - hi}));
  EXPECT_EQ(sdk::analysisRegion(1, 640, 480, p), (AnalysisRegion{480 - hi, hi, hi, 640 - hi}));
  EXPECT_EQ(sdk::analysisRegion(2, 640, 480, p), (AnalysisRegion{hi, lo, lo, hi}));
  EXPECT_EQ(sdk::analysisRegion(3, 640, 480, p), (AnalysisRegion{hi, 640 - hi, lo, hi}));
}

TEST(FrameRotation, TurnsBottomUpFramesAsShown) {
  // 3 x 2 frame; pixel value = 10 * column + row counted from the top, so
  // "top-left" is 0 and "bottom-right" is 21. Rows are stored bottom-up.
  const int W = 3, H = 2;
  // Maps a top-down (x, row) to the bottom-up storage: in the 3 x 2 frame, top row 0 is stored row
  // 1.
  auto at = [](std::vector<uint8_t>& f, int w, int h, int x, int yTop) -> uint8_t& {
    return f[size_t(h - 1 - yTop) * sdk::frameStride(w) + 3 * x];
  };
  std::vector<uint8_t> src(sdk::frameStride(W) * H, 0);
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y) at(src, W, H, x, y) = uint8_t(10 * x + y);

  struct Case {
    int code, w, h;
    std::vector<std::vector<int>> rowsFromTop;
  };
  // Codes 1 and 2 are quarter turns, so the result is 2 wide and 3 tall; code 3 is a half turn,
  // keeping 3 x 2 with both rows and columns reversed (top row 21, 11, 1).
  const Case cases[] = {
      // A quarter turn to the left brings the right column to the top row.
      {1, 2, 3, {{20, 21}, {10, 11}, {0, 1}}},
      // To the right the left column, read bottom to top, becomes the top row.
      {2, 2, 3, {{1, 0}, {11, 10}, {21, 20}}},
      {3, 3, 2, {{21, 11, 1}, {20, 10, 0}}},
  };
  for (const auto& c : cases) {
    // Prefilled with 0xEE so any pixel rotateFrame leaves unwritten shows up as a mismatch.
    std::vector<uint8_t> dst(sdk::rotatedFrameBytes(W, H, c.code), 0xEE);
    sdk::rotateFrame(src.data(), W, H, c.code, dst.data());
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        EXPECT_EQ(at(dst, c.w, c.h, x, y), c.rowsFromTop[y][x]) << "code " << c.code << " at " << x << "," << y;
  }
}

// Which engine call each setting makes, with its arguments.
struct CallCase {
  const char* name;
  // Passed as the last argument of setPresetRegion; the instantiations below show which engine
  // call each value selects.
  int cropMode;
  bool faceOverlay;
  const char* removed;  // entry point taken away from the binding, or null
  const char* expected;  // the one call, or "" for none
};

class GrabberCallTest : public GrabberTest, public ::testing::WithParamInterface<CallCase> {};

// Each frame must produce exactly the expected engine call, or no call at all when expected is
// empty.
TEST_P(GrabberCallTest, OneCallPerFrame) {
  const CallCase& c = GetParam();
  attachCamera(640, 480);
  startPreview();
  auto* lib = engine();
  ASSERT_NE(lib, nullptr);
  // Nulling a function pointer in the binding stands in for an engine build that lacks that entry
  // point.
  if (c.removed) {
    std::string r = c.removed;
    if (r == "DIImageProcMultiBox") lib->DIImageProcMultiBox = nullptr;
    if (r == "FIEFDrawFacePos") lib->FIEFDrawFacePos = nullptr;
  }
  auto& cb = grabber();
  cb.setPresetRegion(10, 20, 30, 40, c.cropMode);
  // These numbers reappear as q=100,101,102,103 in the face-box call of mode 6.
  for (int i = 0; i < 4; ++i) cb.mode6Numbers[i] = 100 + i;
  cb.faceOverlay = c.faceOverlay;
  // These reappear as p=7,8 in the face-position call.
  cb.faceOverlayParams[0] = 7;
  cb.faceOverlayParams[1] = 8;
  auto bytes = frame(640, 480);
  ASSERT_EQ(platform->pushFrame(bytes), media::kOk);
  auto calls = engineCalls();
  // The streamed message runs only when the check fails, and then the log is non-empty, so
  // calls.front() is valid.
  if (*c.expected == 0) {
    EXPECT_TRUE(calls.empty()) << calls.front();
  } else {
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], c.expected);
  }
}

// n=921600 is 640*480*3. Modes 0 and 2 send sel=3, modes 3 and 4 sel=1, and both an unknown mode
// and mode 5 without the multi-box entry point fall back to sel=2. The face overlay, when on, is
// the call made instead of the mode's own, and without its entry point no call is made at all.
INSTANTIATE_TEST_SUITE_P(
    Modes, GrabberCallTest,
    ::testing::Values(
        CallCase{"mode0", 0, false, nullptr,
                 "DIImageProc3 n=921600 bpp=24 640x480 same=1 result=1 sel=3 r=0 region=10,20,450,440 t=3"},
        CallCase{"mode2", 2, false, nullptr,
                 "DIImageProc3 n=921600 bpp=24 640x480 same=1 result=1 sel=3 r=0 region=10,20,450,440 t=3"},
        CallCase{"mode3", 3, false, nullptr,
                 "DIImageProc3 n=921600 bpp=24 640x480 same=1 result=1 sel=1 r=0 region=10,20,450,440 t=3"},
        CallCase{"mode4", 4, false, nullptr,
                 "DIImageProc3 n=921600 bpp=24 640x480 same=1 result=1 sel=1 r=0 region=10,20,450,440 t=3"},
        CallCase{"mode5", 5, false, nullptr, "DIImageProcMultiBox n=921600 640x480 draw=1 r=0 t=3"},
        CallCase{"mode5WithoutMultiBox", 5, false, "DIImageProcMultiBox",
                 "DIImageProc3 n=921600 bpp=24 640x480 same=1 result=1 sel=2 r=0 region=10,20,450,440 t=3"},
        CallCase{"mode6", 6, false, nullptr,
                 "DIImageProcFaceBox n=921600 640x480 draw=1 r=0 t=3 q=100,101,102,103"},
        CallCase{"unknownMode", 9, false, nullptr,
                 "DIImageProc3 n=921600 bpp=24 640x480 same=1 result=1 sel=2 r=0 region=10,20,450,440 t=3"},
        CallCase{"faceOverlayFirst", 5, true, nullptr,
                 "FIEFDrawFacePos n=921600 bpp=24 640x480 same=1 result=1 r=0 t=3 p=7,8"},
        CallCase{"faceOverlayWithoutDrawFacePos", 0, true, "FIEFDrawFacePos", ""}),
    [](const auto& p) { return std::string(p.param.name); });

class ThicknessTest : public GrabberTest, public ::testing::WithParamInterface<std::pair<int, int>> {};

// Boundary pairs show the thickness chosen from the frame width: 3 below 1000, 5 from 1000 to
// 1999, 9 at 2000.
TEST_P(ThicknessTest, FollowsFrameWidth) {
  const auto [width, thickness] = GetParam();
  attachCamera(width, 4);
  startPreview();
  auto bytes = frame(width, 4);
  ASSERT_EQ(platform->pushFrame(bytes), media::kOk);
  auto calls = engineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find(" t=" + std::to_string(thickness)), std::string::npos) << calls[0];
}

INSTANTIATE_TEST_SUITE_P(Widths, ThicknessTest,
                         ::testing::Values(std::pair{999, 3}, std::pair{1000, 5}, std::pair{1999, 5},
                                           std::pair{2000, 9}));

// With crop mode 0 and turn 1 (code 3) the region sent matches analysisRegion's code-3 case above.
TEST_F(GrabberTest, RegionFollowsRotationCode) {
  attachCamera(640, 480);
  startPreview();
  grabber().setPresetRegion(10, 20, 30, 40, 0);
  ASSERT_EQ(SetTurn(1, 1), 1);  // half turn: code 3
  auto bytes = frame(640, 480);
  platform->pushFrame(bytes);
  auto calls = engineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("r=3 region=630,620,30,40"), std::string::npos) << calls[0];
}

// The fake engine marks the buffer it is given, so bytes[0] becoming 0xA5 shows the drawn frame is
// the one passed on; the clean snapshot must still hold the captured 0x10 and the sample time 1.5.
TEST_F(GrabberTest, ShownFrameIsTheDrawnOneAndCleanFrameStaysAsCaptured) {
  attachCamera(640, 480);
  ShowErrorBox(1);
  startPreview();
  // Cleared after startup so only messages caused by the first frame are compared.
  messages.clear();
  auto bytes = frame(640, 480, 0x10);
  ASSERT_EQ(platform->pushFrame(bytes, 1.5), media::kOk);
  EXPECT_EQ(bytes[0], 0xA5);  // the engine's mark reached the renderer
  EXPECT_EQ(messages, (std::vector<std::string>{"new cb.pBuffer"}));

  sdk::FrameSnapshot snap;
  ASSERT_TRUE(grabber().copyCleanFrame(snap));
  EXPECT_EQ(snap.bytes.size(), 921600u);
  EXPECT_EQ(snap.bytes[0], 0x10);
  EXPECT_EQ(snap.width, 640);
  EXPECT_DOUBLE_EQ(snap.sampleTime, 1.5);

  // A larger sample replaces the buffers; a smaller one reuses them.
  messages.clear();
  // 64 bytes more than the current buffers forces one delete and one new; the following
  // 921600-byte frame fits and logs nothing, leaving bufferSize at the larger size.
  auto larger = std::vector<uint8_t>(921600 + 64, 0x20);
  platform->pushFrame(larger);
  auto smaller = frame(640, 480, 0x30);
  platform->pushFrame(smaller);
  EXPECT_EQ(messages, (std::vector<std::string>{"delete cb.pBuffer", "new cb.pBuffer"}));
  EXPECT_EQ(grabber().bufferSize, 921600 + 64);
}

TEST_F(GrabberTest, SaveFrameBitmapOf640x480) {
  attachCamera(640, 480);
  startPreview();
  auto bytes = frame(640, 480, 0x42);
  platform->pushFrame(bytes);
  const std::string path = (dir_ / "frame.bmp").string();
  ASSERT_TRUE(grabber().saveCleanFrame(path));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  // 54 header bytes plus 921600 pixel bytes.
  ASSERT_EQ(file.size(), 921654u);
  auto le32 = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24; };
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // Offsets follow the BMP layout: 2 file size, 10 pixel data offset, 14 info header size, 18
  // width, 22 height, 26 planes, 28 bits per pixel.
  EXPECT_EQ(le32(2), 921654);
  EXPECT_EQ(le32(10), 54);
  EXPECT_EQ(le32(14), 40);
  EXPECT_EQ(le32(18), 640);
  EXPECT_EQ(le32(22), 480);
  EXPECT_EQ(file[26] | file[27] << 8, 1);
  EXPECT_EQ(file[28] | file[29] << 8, 24);
  EXPECT_EQ(file[54], 0x42);  // the clean frame, not the drawn one
  EXPECT_EQ(grabber().savedFlag, 1);
  EXPECT_EQ(grabber().bitmapHeaderCopy[0], 40);

  // A path inside a folder that does not exist must make the save return false.
  EXPECT_FALSE(grabber().saveCleanFrame((dir_ / "missing" / "x.bmp").string()));
}

TEST_F(GrabberTest, SetTurnAndGetTurnNumbering) {
  attachCamera(640, 480);
  ASSERT_EQ(InitDll(1), 1);
  struct {
    int turn, code, vparam;
  } table[] = {{1, 3, 4}, {2, 1, 3}, {3, 2, 2}, {0, 0, 1}};
  for (auto& row : table) {
    EXPECT_EQ(SetTurn(1, row.turn), 1);
    EXPECT_EQ(GetTurn(1), row.code) << row.turn;
    EXPECT_EQ(GetVParam(1, 3), row.vparam) << row.turn;
  }
  SetTurn(1, 2);
  // Device 9 still answers 1 here, yet GetTurn(9) below stays 0.
  EXPECT_EQ(SetTurn(9, 3), 1);
  // Turns outside 0..3 are refused with 0 and leave code 1 from SetTurn(1, 2) in place.
  EXPECT_EQ(SetTurn(1, 4), 0);
  EXPECT_EQ(SetTurn(1, -1), 0);
  EXPECT_EQ(GetTurn(1), 1);
  EXPECT_EQ(GetTurn(9), 0);
}

// A quarter turn during preview stops, reconnects and reruns the graph with the renderer sized 480
// x 640; frames keep arriving as 640 x 480 and reach the engine with r=1.
TEST_F(GrabberTest, QuarterTurnWhilePreviewingRebuildsWithSwappedSize) {
  attachCamera(640, 480);
  startPreview();
  platform->clearCalls();
  ASSERT_EQ(SetTurn(1, 2), 1);  // code 1
  auto calls = platform->calls();
  auto has = [&](const std::string& c) { return std::count(calls.begin(), calls.end(), c) > 0; };
  EXPECT_TRUE(has("Stop"));
  EXPECT_TRUE(has("Run"));
  EXPECT_TRUE(has("ReceiveConnection"));
  EXPECT_EQ(GetVideoStatus(1), 2);
  auto graph = platform->lastGraph();
  EXPECT_EQ(graph->rendererSize(), (std::pair{480, 640}));
  auto bytes = frame(640, 480);
  ASSERT_EQ(platform->pushFrame(bytes), media::kOk);
  EXPECT_EQ(graph->rendererSize(), (std::pair{480, 640}));
  auto engine = engineCalls();
  ASSERT_EQ(engine.size(), 1u);
  EXPECT_NE(engine[0].find(" r=1 "), std::string::npos);

  // Half turn from sideways goes back upright: rebuilt again.
  platform->clearCalls();
  // Turn 1 is code 3: sideways to upright needs another rebuild back to 640 x 480.
  SetTurn(1, 1);
  EXPECT_TRUE(platform->called("Stop"));
  EXPECT_EQ(graph->rendererSize(), (std::pair{640, 480}));
  // Between upright codes the graph keeps running.
  platform->clearCalls();
  // Code 3 to code 0 keeps the same orientation of width and height, so the graph is not stopped.
  SetTurn(1, 0);
  EXPECT_FALSE(platform->called("Stop"));
  EXPECT_EQ(GetVideoStatus(1), 2);
}

TEST_F(GrabberTest, TurnBeforePreviewWaitsForTheBuild) {
  attachCamera(640, 480);
  ASSERT_EQ(InitDll(1), 1);
  // Before BeginVideo the turn is only stored; the first build must already use the swapped size
  // and create one sample grabber.
  ASSERT_EQ(SetTurn(1, 3), 1);  // code 2, before BeginVideo
  EXPECT_FALSE(platform->called("Run"));
  ASSERT_EQ(BeginVideo(1, kPreviewWindow, 0), 1);
  EXPECT_EQ(platform->lastGraph()->rendererSize(), (std::pair{480, 640}));
  EXPECT_EQ(platform->count("CreateSampleGrabber"), 1u);
}

TEST_F(GrabberTest, WithoutEngineCallTheFrameIsTurnedHere) {
  attachCamera(8, 4);
  startPreview();
  // With DIImageProc3 gone, mode 0 has no engine call, so the grabber rotates the frame itself.
  engine()->DIImageProc3 = nullptr;  // nothing else draws in mode 0
  SetTurn(1, 3);  // quarter turn to the right
  std::vector<uint8_t> bytes(sdk::frameStride(8) * 4, 0);
  bytes[0] = 0x77;  // the bottom-left pixel (rows are stored bottom-up)
  ASSERT_EQ(platform->pushFrame(bytes), media::kOk);
  EXPECT_TRUE(engineCalls().empty());
  // Clockwise, the old left column becomes the top row read bottom to top:
  // the old bottom-left pixel is the new top-left (4 wide, 8 tall).
  const int stride = sdk::frameStride(4);
  // After the right turn the frame is 4 wide and 8 tall; its top row is stored last, at row 7, and
  // the marked pixel is its first.
  EXPECT_EQ(bytes[size_t(7) * stride], 0x77);
  EXPECT_EQ(bytes[0], 0);
}

// The first bind comes from the SDK folder (identity 1) with all listed entry points resolved and
// DIInit logged once; UnInitDll must then drop the binding.
TEST_F(GrabberTest, BindingPrefersTheSdkFolderThenTheBareName) {
  attachCamera(640, 480);
  ASSERT_EQ(InitDll(1), 1);
  ASSERT_NE(engine(), nullptr);
  EXPECT_EQ(engineIdentity(), 1);
  EXPECT_TRUE(engine()->initialised());
  for (auto* fn : {reinterpret_cast<void*>(engine()->DIImageProc3),
                   reinterpret_cast<void*>(engine()->DIImageGetPoint),
                   reinterpret_cast<void*>(engine()->DIImageGetPointMultiBox),
                   engine()->DIImageGetPointFromFile, engine()->ImageProc,
                   reinterpret_cast<void*>(engine()->FIEFStartIdentifyThread),
                   reinterpret_cast<void*>(engine()->FIEFRelease)})
    EXPECT_NE(fn, nullptr);
  auto calls = engineCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DIInit"), 1);
  ASSERT_EQ(UnInitDll(1), 1);
  EXPECT_EQ(engine(), nullptr);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's dlopen interceptor searches its own RUNPATH, not this
  // program's, so the bare-name build below is out of reach there.
  GTEST_SKIP() << "bare-name search needs the program's RUNPATH";
#endif
  // No engine in the SDK's folder: the bare name finds the other build,
  // which lacks DIImageProcFaceBox, so DIInit is not called.
  bridges::ImageAnalysisLibrary::setSearchFolderForTesting((dir_ / "empty").string());
  ASSERT_EQ(InitDll(1), 1);
  EXPECT_EQ(engineIdentity(), 2);
  EXPECT_EQ(engine()->DIImageProcFaceBox, nullptr);
  EXPECT_FALSE(engine()->initialised());
  EXPECT_TRUE(engineCalls().empty());
}

TEST_F(GrabberTest, ReleaseCallsDIUnitOfAnInitialisedEngine) {
  attachCamera(640, 480);
  ASSERT_EQ(InitDll(1), 1);
  // Keep the module mapped past the release to read its log.
  void* keep = dlopen((std::string(FAKE_ENGINE_DIR) + "/libDIImageMgr.so").c_str(), RTLD_NOW);
  ASSERT_NE(keep, nullptr);
  auto count = reinterpret_cast<int (*)()>(dlsym(keep, "FakeAnalysis_callCount"));
  auto call = reinterpret_cast<const char* (*)(int)>(dlsym(keep, "FakeAnalysis_call"));
  // Cleared just before the release so DIUnit must be the only call the release logs.
  reinterpret_cast<void (*)()>(dlsym(keep, "FakeAnalysis_clear"))();
  ASSERT_EQ(UnInitDll(1), 1);
  ASSERT_EQ(count(), 1);
  EXPECT_STREQ(call(0), "DIUnit");
  dlclose(keep);
}

}  // namespace zq::test
