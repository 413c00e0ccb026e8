// Helpers of the image class tests: patterned pictures, top-down pixel
// access, a private temporary folder and ImageMagick's report of a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sdk/imaging/image.h"

namespace zq::test {

using imaging::Image;
using imaging::RgbQuad;

/// A colour that names its top-down position, so any transform can be traced.
inline RgbQuad positionColour(int x, int y) {
  return {uint8_t(x * 20), uint8_t(y * 20), uint8_t(200 - x - y), 0};
}

/// Pixel (x, y) counted from the top row.
inline RgbQuad topDown(const Image& image, int x, int y) {
  return image.GetPixelColor(x, image.GetHeight() - 1 - y);
}

inline Image positionImage(int w, int h) {
  Image image;
  image.Create(w, h, 24, imaging::kTypeBmp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.SetPixelColor(x, h - 1 - y, positionColour(x, y));
  return image;
}

/// A 1-bit picture with an irregular pattern (white where the bit is set).
inline bool patternBit(int x, int y) { return (x * 7 + y * 3) % 5 < 2; }
inline Image patternBilevel(int w, int h) {
  Image image;
  image.Create(w, h, 1, imaging::kTypeBmp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.SetPixelIndex(x, h - 1 - y, patternBit(x, y) ? 1 : 0);
  return image;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zqimaging-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

/// ImageMagick's verbose report of a file ("" when it cannot be run).
inline std::string identify(const std::string& file) {
  std::string command = "identify -verbose '" + file + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string text;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  pclose(pipe);
  return text;
}

}  // namespace zq::test
