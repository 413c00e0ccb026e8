// Still capture of a 1920 x 1080 frame against the bare JPEG compress of the
// same frame (libjpeg-turbo, quality 85, rows straight from the BGR frame):
// GetPictureMem (goal within 1.5 x) and GetPicture to a JPEG file (goal
// within 2.5 x), no crop. A timing program: best of several runs, printed
// side by side with the ratios.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/media/fake/fake_platform.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kQuality = 85, kRuns = 15;

// A desk with a page: smooth shading plus mild sensor noise.
std::vector<uint8_t> frameBytes() {
  const size_t stride = (size_t(kWidth) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> bytes(stride * kHeight);
  std::mt19937 rng(7);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool page = x > 400 && x < 1500 && y > 100 && y < 1000;
      const int base = page ? 215 : 90 + (x + y) / 60;
      for (int c = 0; c < 3; ++c)
        bytes[stride * y + size_t(x) * 3 + c] = uint8_t(std::clamp(base + int(rng() % 9) - 4, 0, 255));
    }
  return bytes;
}

size_t bareCompress(const std::vector<uint8_t>& frame, std::vector<uint8_t>& out) {
  const size_t stride = (size_t(kWidth) * 3 + 3) & ~size_t(3);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, kQuality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // Stored bottom-up: the picture's top row is the last one.
    JSAMPROW row = const_cast<uint8_t*>(frame.data() + stride * (kHeight - 1 - c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  out.assign(mem, mem + size);
  std::free(mem);
  jpeg_destroy_compress(&c);
  return out.size();
}

double best(const std::function<void()>& fn) {
  double b = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return b;
}

}  // namespace

int main() {
  auto platform = std::make_shared<zq::media::fake::FakePlatform>();
  auto& cam = platform->addCamera("Document Camera", "0ac8", "3500");
  zq::media::MediaType t = cam.caps.front();
  t.width = kWidth;
  t.height = kHeight;
  cam.caps = {t};
  zq::sdk::SdkState::resetForTesting(platform);
  if (InitDll(1) != 1 || BeginVideo(1, 0, 0) != 1) {
    std::fprintf(stderr, "still_bench: no preview\n");
    return 1;
  }
  std::vector<uint8_t> frame = frameBytes();
  std::vector<uint8_t> sample = frame;
  platform->pushFrame(sample);

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zq-still-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "still.jpg").string();
  std::vector<uint8_t> bare, buffer(size_t(54) + frame.size());
  size_t bareSize = 0;
  int memSize = 0;

  // Interleaved rounds, so all three see the same machine load.
  // What the file path spends making the file durable: the same bytes
  // written to a new file, flushed, renamed and the folder flushed.
  auto flushOnly = [&] {
    const std::string temp = file + ".flush";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (::write(fd, bare.data(), bare.size()) < 0) std::perror("write");
    ::fdatasync(fd);
    ::close(fd);
    std::rename(temp.c_str(), (file + ".flushed").c_str());
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dirFd);
    ::close(dirFd);
  };
  double tBare = 1e9, tMem = 1e9, tFile = 1e9, tFlush = 1e9;
  for (int round = 0; round < 3; ++round) {
    tBare = std::min(tBare, best([&] { bareSize = bareCompress(frame, bare); }));
    tMem = std::min(tMem, best([&] {
      memSize = int(buffer.size());
      GetPictureMem(1, buffer.data(), &memSize, kQuality, 2, 96, 0, 0, 0, -1, -1.0f, -1);
    }));
    tFile = std::min(tFile, best([&] { GetPicture(1, file.c_str(), 2, kQuality, 0, 96, -1, -1.0f, -1); }));
    tFlush = std::min(tFlush, best(flushOnly));
  }
  const auto fileSize = std::filesystem::file_size(file);
  std::printf("%dx%d frame, JPEG quality %d (best of %d)\n", kWidth, kHeight, kQuality, 3 * kRuns);
  std::printf("  bare libjpeg-turbo compress: %7.2f ms  %8zu bytes\n", tBare * 1e3, bareSize);
  std::printf("  GetPictureMem:               %7.2f ms  %8d bytes  ratio %.2f (goal <= 1.5)\n",
              tMem * 1e3, memSize, tMem / tBare);
  std::printf("  GetPicture to .jpg:          %7.2f ms  %8ju bytes  ratio %.2f (goal <= 2.5)\n",
              tFile * 1e3, uintmax_t(fileSize), tFile / tBare);
  std::printf("  of which the durable write:  %7.2f ms (write, flush, rename, folder flush of\n"
              "                               the same bytes in %s); without it ratio %.2f\n",
              tFlush * 1e3, dir.parent_path().c_str(), (tFile - tFlush) / tBare);
  std::filesystem::remove_all(dir);
  UnInitDll(0);
  return 0;
}
