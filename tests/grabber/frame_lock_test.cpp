// The clean frame read on the caller's thread while the streaming thread
// keeps writing frames whose size changes (as after a format switch), so the
// frame buffers are replaced under the reader. Without the frame lock the
// reader sees a torn frame or reads freed memory (ASan), or ThreadSanitizer
// reports the race.
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "grabber_fixture.h"

namespace zq::test {
namespace {

bool uniform(const std::vector<uint8_t>& bytes, size_t from = 0) {
  for (size_t i = from; i < bytes.size(); ++i)
    if (bytes[i] != bytes[from]) return false;
  return true;
}

TEST_F(GrabberTest, CleanFrameStaysWholeWhileTheStreamChangesSize) {
  attachCamera(640, 480);
  startPreview();
  std::atomic<bool> done{false};
  // Streaming thread: each frame one byte value, each larger than the last,
  // so every frame makes the callback replace both buffers.
  std::thread stream([&] {
    size_t size = 16 * 1024;
    for (int i = 0; i < 6000; ++i, size += 16) {
      std::vector<uint8_t> bytes(size, uint8_t(1 + i % 250));
      platform->pushFrame(bytes, i / 30.0);
    }
    done = true;
  });
  const std::string path = (dir_ / "clean.bmp").string();
  int reads = 0, torn = 0, savedTorn = 0;
  sdk::FrameSnapshot snap;
  while (!done) {
    if (grabber().copyCleanFrame(snap)) {
      ++reads;
      if (!uniform(snap.bytes)) ++torn;
    }
    if (reads % 16 == 0 && grabber().saveCleanFrame(path)) {
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
      if (file.size() <= 54 || !uniform(file, 54)) ++savedTorn;
    }
  }
  stream.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " copies";
  EXPECT_EQ(savedTorn, 0);
}

// The slot bound again (InitDll) and its turn changed while the old preview
// still delivers frames, as when the operator program initialises a running
// camera once more: the old pipeline streams into the callback until the new
// graph replaces it. The reset swaps the engine under the frames (ASan sees a
// frame calling into an unloaded engine) and clears the settings a frame
// reads (ThreadSanitizer sees one written outside the frame lock).
TEST_F(GrabberTest, SlotBoundAgainWhileItsPreviewStillDeliversFrames) {
  attachCamera(640, 480);
  startPreview();
  struct Sample : media::MediaSample {
    std::vector<uint8_t> bytes;
    uint8_t* data() override { return bytes.data(); }
    int size() const override { return static_cast<int>(bytes.size()); }
    media::HResult setMediaType(const media::MediaType&) override { return media::kOk; }
  };
  sdk::CSampleGrabberCB& cb = grabber();
  std::atomic<bool> done{false};
  std::atomic<int> frames{0}, failed{0};
  std::thread stream([&] {
    Sample s;
    for (int i = 0; !done; ++i) {
      s.bytes = frame(640, 480);
      if (!media::succeeded(cb.sampleCB(i / 30.0, s))) ++failed;
      ++frames;
    }
  });
  // SetTurn 0 and 1 (none, half turn) keep the size: no rebuild, only the
  // flags change under the frames.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(InitDll(1), 1);
    EXPECT_EQ(SetTurn(1, i % 2), 1);
    for (const int until = frames + 2; frames < until;) std::this_thread::yield();
  }
  done = true;
  stream.join();
  EXPECT_EQ(failed, 0) << "of " << frames << " frames";
}

}  // namespace
}  // namespace zq::test
