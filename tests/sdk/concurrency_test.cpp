// Exports called from two threads at once: one thread loads and releases
// (slots, the card reader, the face engine) while the other keeps calling.
// A missing lock shows as a crash or, under the sanitizers, a use after free
// or a data race.
#include <atomic>
#include <thread>

#include "sdk/bridges/card_reader.h"
#include "sdk/bridges/image_analysis_library.h"
#include "sdk/core/sdk_state.h"
#include "tests/sdk/sdk_fixture.h"

namespace zq::test {
namespace {

/// Runs `release` `rounds` times on one thread while `use` runs on another
/// until the first is done; both start together.
template <typename Release, typename Use>
void hammer(int rounds, Release release, Use use) {
  std::atomic<bool> go{false}, done{false};
  std::thread user([&] {
    while (!go) std::this_thread::yield();
    while (!done) use();
  });
  go = true;
  for (int i = 0; i < rounds; ++i) release(i);
  done = true;
  user.join();
}

using ConcurrencyTest = SdkTest;

TEST_F(ConcurrencyTest, SlotsBoundAndReleasedWhileSettingsChange) {
  attachUnit();
  std::atomic<int> bound{0};
  hammer(
      100,
      [&](int i) {
        if (InitDll(1 + i % 2) == 1) ++bound;
        BeginVideo(1 + i % 2, 0, 0);
        UnInitDll(i % 3 == 0 ? 0 : 1 + i % 2);
      },
      [&] {
        char caps[1024];
        SetPosi(1, 0, 0, 320, 240);
        SetTurn(2, 1);
        SetPrest(1, 10, 10, 20, 20);
        GetVideoStatus(1);
        GetVEvent(2);
        GetVCaps(1, caps);
        SetVFormat(2, 640, 480);
        SetMJPG(1, 1);
        GetVParam(1, 1);
        GetPid(2);
        PauseVideo(1);
        RestoreVideo(2, 0, 0);
        SetTurn(2, 0);
      });
  EXPECT_GT(bound.load(), 0);
  EXPECT_EQ(InitDll(1), 1);  // still usable afterwards
}

TEST_F(ConcurrencyTest, CardReaderReleasedWhileReading) {
  auto& reader = sdk::CardReaderLibrary::instance();
  std::atomic<int> reads{0}, attempts{0};
  hammer(
      300,
      [&](int) {
        ASSERT_EQ(reader.Init(FAKE_CARD_READER_DIR "/"), 1);
        // Let the other thread try at least one read on the loaded reader
        // (bounded, so a stuck reader fails the read count, not the run).
        const int seen = attempts.load();
        for (int spin = 0; spin < 100000 && attempts.load() < seen + 2; ++spin) std::this_thread::yield();
        EXPECT_EQ(ZQRCUnit(), 1);
      },
      [&] {
        unsigned char text[256], photo[1024], fingerprint[1024];
        unsigned int textLength = 0, photoLength = 0, fingerprintLength = 0;
        const int got = ZQRCGetMsg(text, &textLength, photo, &photoLength, fingerprint, &fingerprintLength);
        ++attempts;
        if (got == 1) {
          ++reads;
          EXPECT_EQ(textLength, 256u);
        }
        ZQRCGetBmp("none.wlt", 1);
      });
  EXPECT_GT(reads.load(), 0);
  ZQRCUnit();
}

std::atomic<int> identifyReports{0};
void onIdentify(float, float, float, int) {
  ++identifyReports;
  ZQFIStopDetectFace(1);  // the result callback may call the SDK
}

TEST_F(ConcurrencyTest, FaceEngineCreatedAndReleasedWhileDetecting) {
  bridges::ImageAnalysisLibrary::setSearchFolderForTesting(FAKE_FACE_ENGINE_DIR);
  identifyReports = 0;
  std::atomic<int> detected{0};
  hammer(
      300,
      [&](int) {
        ASSERT_EQ(ZQFICreate(0), 1);
        std::this_thread::yield();
        EXPECT_EQ(ZQFIRelease(), 1);
      },
      [&] {
        if (ZQFIDetectFace(1, 3, 4) == 1) ++detected;
        ZQFIStartIdentifyThread("card.bmp", 0.8f, 0, 1, 5, "live.jpg", onIdentify);
        ZQFIPhotoCompare(1, 2, 3, 4);
        ZQFIStopDetectFace(1);
      });
  EXPECT_GT(detected.load(), 0);
  EXPECT_GT(identifyReports.load(), 0);
  ZQFIRelease();
  bridges::ImageAnalysisLibrary::setSearchFolderForTesting("");
}

}  // namespace
}  // namespace zq::test
