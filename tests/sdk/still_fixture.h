// Still capture tests over the fake media backend: one slot previewing a
// camera of a chosen size, frames pushed by the test, document boxes handed
// to the slot's engine binding by the test.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/bridges/image_analysis_library.h"
#include "sdk/imaging/image.h"
#include "sdk_fixture.h"

namespace zq::test {

constexpr ZQ_HWND kStillWindow = 0x4300001;

/// Boxes the fake engine reports (set by each test).
struct FakeBoxes {
  std::array<int, 8> single{};  // x1, y1 ... x4, y4
  double singleAngle = 0;
  std::vector<std::array<int, 8>> multi;
  std::vector<double> multiRadians;
};
inline FakeBoxes g_boxes;

inline int fakeGetPoint(int* x1, int* y1, int* x2, int* y2, int* x3, int* y3, int* x4, int* y4,
                        double* angle) {
  int* out[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  for (int i = 0; i < 8; ++i) *out[i] = g_boxes.single[size_t(i)];
  *angle = g_boxes.singleAngle;
  return 1;
}
inline int fakeGetMultiBox(int* x, int* y, double* angle, int maxBoxes) {
  const int n = std::min<int>(int(g_boxes.multi.size()), maxBoxes);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) {
      x[4 * i + k] = g_boxes.multi[size_t(i)][size_t(2 * k)];
      y[4 * i + k] = g_boxes.multi[size_t(i)][size_t(2 * k + 1)];
    }
    angle[i] = g_boxes.multiRadians[size_t(i)];
  }
  return n;
}

class StillTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    // No engine library in this folder: the binding stays empty and the
    // tests give it the two detection calls.
    bridges::ImageAnalysisLibrary::setSearchFolderForTesting(dir_.string());
    platform->setWindowSize(kStillWindow, 800, 600);
    g_boxes = {};
  }
  void TearDown() override {
    SdkTest::TearDown();
    bridges::ImageAnalysisLibrary::setSearchFolderForTesting("");
  }

  /// A running preview on slot `device` of a `width` x `height` camera.
  void startCamera(int width, int height, int device = 1) {
    auto& cam = platform->addCamera("Document Camera " + std::to_string(device), "0ac8", "3500");
    media::MediaType t = cam.caps.front();
    t.width = width;
    t.height = height;
    cam.caps = {t};
    ASSERT_EQ(InitDll(device), 1);
    ASSERT_EQ(BeginVideo(device, kStillWindow, 0), 1);
    auto* engine = state().slot(device)->grabberCallback.analysisLibrary();
    ASSERT_NE(engine, nullptr);
    engine->DIImageGetPoint = &fakeGetPoint;
    engine->DIImageGetPointMultiBox = &fakeGetMultiBox;
    width_ = width;
    height_ = height;
  }

  /// Pushes a frame: background `bg` with a red block in the picture's
  /// top-left quarter (rows are stored bottom-up), so turns can be told apart.
  void pushFrame(uint8_t bg = 0x80) {
    const size_t stride = (size_t(width_) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> bytes(stride * size_t(height_), bg);
    for (int row = 0; row < height_ / 4; ++row) {
      uint8_t* line = bytes.data() + stride * size_t(height_ - 1 - row);
      for (int x = 0; x < width_ / 4; ++x) {
        line[x * 3] = 0;
        line[x * 3 + 1] = 0;
        line[x * 3 + 2] = 255;
      }
    }
    ASSERT_EQ(platform->pushFrame(bytes), media::kOk);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static std::vector<uint8_t> readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  /// The file decoded by its content.
  static imaging::Image load(const std::string& p) {
    imaging::Image image;
    image.Load(p, imaging::kTypeBmp);
    return image;
  }
  /// Colour of the picture's pixel (x, top-first row y).
  static imaging::RgbQuad pixel(const imaging::Image& image, int x, int y) {
    return image.GetPixelColor(x, image.GetHeight() - 1 - y);
  }
  static bool isRed(imaging::RgbQuad c) { return c.red > 200 && c.green < 60 && c.blue < 60; }

  int width_ = 0, height_ = 0;
};

}  // namespace zq::test
