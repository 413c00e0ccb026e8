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

}  // namespace
}  // namespace zq::test
