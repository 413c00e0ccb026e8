// PDF assembly against its I/O floor: 100 pages of 2480 x 3508 JPEG (an A4
// page at 300 dpi) written into one PDF, side by side with reading the same
// files and writing their bytes once into one file. Prints both times and
// their ratio (goal: within 1.5 x, since no page is decoded).
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sdk/core/pdf_pages.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508, kPages = 100, kRounds = 3;

// A scanned-looking page: light paper with dark text-like noise, so the JPEG
// has the size a real page has.
std::vector<uint8_t> pageJpeg(unsigned seed) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  c.density_unit = 1;
  c.X_density = c.Y_density = 300;
  jpeg_start_compress(&c, TRUE);
  std::mt19937 rng(seed);
  std::vector<uint8_t> row(size_t(kWidth) * 3);
  while (c.next_scanline < c.image_height) {
    const bool textLine = (c.next_scanline / 40) % 2 == 1;
    for (int x = 0; x < kWidth; ++x) {
      const bool ink = textLine && x > 200 && x < kWidth - 200 && rng() % 3 == 0;
      const uint8_t v = ink ? uint8_t(30 + rng() % 40) : uint8_t(225 + rng() % 20);
      row[size_t(x) * 3] = row[size_t(x) * 3 + 1] = row[size_t(x) * 3 + 2] = v;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&c);
  return bytes;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zq-pdf-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<std::string> pages;
  size_t total = 0;
  for (int i = 0; i < kPages; ++i) {
    // A few distinct pages, repeated: the writer must not care.
    static std::vector<std::vector<uint8_t>> samples;
    if (samples.size() < 4) samples.push_back(pageJpeg(unsigned(i)));
    const auto& bytes = samples[size_t(i) % samples.size()];
    pages.push_back((dir / ("pdf" + std::to_string(i) + ".jpg")).string());
    std::ofstream(pages.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    total += bytes.size();
  }

  double bestFloor = 1e9, bestPdf = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    {
      std::ofstream out(dir / "floor.bin", std::ios::binary);
      std::vector<char> buf;
      for (const auto& p : pages) {
        std::ifstream in(p, std::ios::binary);
        buf.assign(std::istreambuf_iterator<char>(in), {});
        out.write(buf.data(), std::streamsize(buf.size()));
      }
    }
    // The document is flushed to the disk before it replaces its name; so is the floor's file.
    if (FILE* f = std::fopen((dir / "floor.bin").c_str(), "rb+")) {
      ::fsync(fileno(f));
      std::fclose(f);
    }
    auto t1 = std::chrono::steady_clock::now();
    const auto result = zq::sdk::writePdfDocument((dir / "out.pdf").string(), pages);
    auto t2 = std::chrono::steady_clock::now();
    if (!result.written || result.pages != kPages) {
      std::fprintf(stderr, "pdf_bench: the document was not written\n");
      return 1;
    }
    bestFloor = std::min(bestFloor, seconds(t1 - t0));
    bestPdf = std::min(bestPdf, seconds(t2 - t1));
  }
  std::printf("%d pages of %dx%d JPEG, %.1f MB in all (best of %d)\n", kPages, kWidth, kHeight,
              double(total) / 1e6, kRounds);
  std::printf("  read pages + write bytes once (flushed): %8.1f ms\n", bestFloor * 1e3);
  std::printf("  EndPDF document:                         %8.1f ms\n", bestPdf * 1e3);
  std::printf("  ratio: %.2f (goal <= 1.5)\n", bestPdf / bestFloor);
  fs::remove_all(dir);
  return 0;
}
