/*
 * Checks Image's turns, mirrors, crop, depth conversions and pixel access against positions worked
 * out independently of the library. kTurns pairs each transform with whether it swaps width and
 * height, and with a map from each result pixel back to its source pixel. The two turn tests apply
 * every entry to a position-coloured picture and to a 1-bit pattern and compare each pixel.
 * Expectations use top-down coordinates, while Image counts y from the bottom row, so reads go
 * through topDown or nh - 1 - y.
 */
#include <gtest/gtest.h>

#include <functional>

#include "image_test_util.h"

namespace zq::test {

namespace {

// source works in top-down coordinates. For RotateLeft on a 5 x 3 original, result pixel (0, 0)
// comes from (w - 1 - 0, 0) = (4, 0), the original's top-right corner.
struct Turn {
  const char* name;
  std::function<bool(Image&)> apply;
  bool swapsSides;
  // Where the result's top-down pixel (x, y) comes from, for a w x h original.
  std::function<std::pair<int, int>(int x, int y, int w, int h)> source;
};

const Turn kTurns[] = {
    {"RotateLeft", [](Image& i) { return i.RotateLeft(); }, true,
     [](int x, int y, int w, int) { return std::pair{w - 1 - y, x}; }},
    {"RotateRight", [](Image& i) { return i.RotateRight(); }, true,
     [](int x, int y, int, int h) { return std::pair{y, h - 1 - x}; }},
    {"Rotate180", [](Image& i) { return i.Rotate180(); }, false,
     [](int x, int y, int w, int h) { return std::pair{w - 1 - x, h - 1 - y}; }},
    {"Mirror", [](Image& i) { return i.Mirror(false, true); }, false,
     [](int x, int y, int w, int) { return std::pair{w - 1 - x, y}; }},
    {"Flip", [](Image& i) { return i.Flip(); }, false,
     [](int x, int y, int, int h) { return std::pair{x, h - 1 - y}; }},
};

}  // namespace

TEST(ImageTransforms, TurnsAndMirrorsMoveEveryPixelWhereThePictureGoes) {
  const int w = 5, h = 3;
  for (const Turn& turn : kTurns) {
    Image image = positionImage(w, h);
    ASSERT_TRUE(turn.apply(image)) << turn.name;
    // Quarter turns swap the sides: a 5 x 3 picture becomes 3 x 5.
    const int nw = turn.swapsSides ? h : w, nh = turn.swapsSides ? w : h;
    ASSERT_EQ(image.GetWidth(), nw) << turn.name;
    ASSERT_EQ(image.GetHeight(), nh) << turn.name;
    // A 24-bit row takes 3 bytes per pixel, rounded up to a multiple of 4. Width 3 gives (9 + 3) &
    // ~3 = 12, and width 5 gives 16.
    EXPECT_EQ(image.GetEffWidth(), (nw * 3 + 3) & ~3) << turn.name;
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        auto [sx, sy] = turn.source(x, y, w, h);
        EXPECT_EQ(topDown(image, x, y), positionColour(sx, sy)) << turn.name << " " << x << "," << y;
      }
  }
}

TEST(ImageTransforms, TurnsKeepOneBitPicturesAcrossByteEdges) {
  const int w = 11, h = 9;  // rows of 11 bits share bytes and carry padding
  for (const Turn& turn : kTurns) {
    Image image = patternBilevel(w, h);
    ASSERT_TRUE(turn.apply(image)) << turn.name;
    ASSERT_EQ(image.GetBpp(), 1);
    const int nw = turn.swapsSides ? h : w, nh = turn.swapsSides ? w : h;
    for (int y = 0; y < nh; ++y)
      for (int x = 0; x < nw; ++x) {
        auto [sx, sy] = turn.source(x, y, w, h);
        // GetPixelIndex counts rows from the bottom, so nh - 1 - y reads top-down row y.
        EXPECT_EQ(image.GetPixelIndex(x, nh - 1 - y), patternBit(sx, sy) ? 1 : 0)
            << turn.name << " " << x << "," << y;
      }
  }
}

TEST(ImageTransforms, CropOrdersAndClampsItsEdges) {
  struct {
    int left, top, right, bottom;
    // Right and bottom are exclusive: left 1 and right 4 keep columns 1 to 3, a width of 3.
    int x0, y0, w, h;  // kept region, top-down; w = 0: nothing changes
  } cases[] = {
      {1, 1, 4, 3, 1, 1, 3, 2},       // inside
      {4, 3, 1, 1, 1, 1, 3, 2},       // reversed edges put in order
      {-5, -2, 3, 99, 0, 0, 3, 6},    // clamped to the image
      {2, 0, 2, 5, 0, 0, 0, 0},       // no width
      {7, 1, 20, 4, 0, 0, 0, 0},      // entirely right of the image
      {0, 0, 7, 6, 0, 0, 7, 6},       // the whole image
  };
  for (auto& c : cases) {
    Image image = positionImage(7, 6);
    const bool cut = image.Crop(c.left, c.top, c.right, c.bottom);
    // When the crop is refused, the picture must stay 7 x 6. With x0 and y0 at 0, the pixel loop
    // then checks that it is untouched.
    const int w = c.w ? c.w : 7, h = c.w ? c.h : 6;
    EXPECT_EQ(cut, c.w != 0) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    ASSERT_EQ(image.GetWidth(), w);
    ASSERT_EQ(image.GetHeight(), h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) EXPECT_EQ(topDown(image, x, y), positionColour(c.x0 + x, c.y0 + y));
  }
}

TEST(ImageDepth, GreyColourAndOneBitConversions) {
  Image image;
  ASSERT_TRUE(image.Create(4, 1, 24, imaging::kTypeBmp));
  image.SetPixelColor(0, 0, {0, 0, 255, 0});      // red
  image.SetPixelColor(1, 0, {0, 255, 0, 0});      // green
  image.SetPixelColor(2, 0, {255, 0, 0, 0});      // blue
  image.SetPixelColor(3, 0, {200, 200, 200, 0});  // grey stays grey
  EXPECT_FALSE(image.IsGrayScale());
  ASSERT_TRUE(image.GrayScale());
  EXPECT_EQ(image.GetBpp(), 8);
  EXPECT_TRUE(image.IsGrayScale());
  // GrayScale must install a full grey palette of 256 entries.
  EXPECT_EQ(image.GetNumColors(), 256);
  // BT.601 luma, as OpenCV's colour-to-grey conversion gives it.
  EXPECT_EQ(image.GetPixelIndex(0, 0), 76);
  // With weights 0.299, 0.587 and 0.114, pure green gives 0.587 * 255 = 149.7, stored as 150; red
  // gives 76.2 → 76; blue gives 29.07 → 29.
  EXPECT_EQ(image.GetPixelIndex(1, 0), 150);
  EXPECT_EQ(image.GetPixelIndex(2, 0), 29);
  EXPECT_EQ(image.GetPixelIndex(3, 0), 200);

  // Widening grey to 24 bits copies the grey level into all three channels, so index 150 becomes
  // (150, 150, 150).
  ASSERT_TRUE(image.IncreaseBpp(24));
  EXPECT_EQ(image.GetBpp(), 24);
  EXPECT_EQ(image.GetPixelColor(1, 0), (RgbQuad{150, 150, 150, 0}));
  // From this 24-bit state, the test expects both a widening to 32 bits and a narrowing to 4 bits
  // with diffusion to be refused.
  EXPECT_FALSE(image.IncreaseBpp(32));
  EXPECT_FALSE(image.DecreaseBpp(4, true));
}

TEST(ImageDepth, ErrorDiffusionKeepsTheAverageGreyThatAThresholdLoses) {
  // A 40 % grey field: a threshold makes it black, diffusion about 40 % white.
  for (bool diffuse : {false, true}) {
    Image image;
    ASSERT_TRUE(image.Create(64, 64, 24, imaging::kTypeBmp));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) image.SetPixelColor(x, y, {102, 102, 102, 0});
    // The second argument selects error diffusion; the same grey field is converted once without
    // it and once with it.
    ASSERT_TRUE(image.DecreaseBpp(1, diffuse, nullptr, 0));
    ASSERT_EQ(image.GetBpp(), 1);
    // Index 0 is black and index 1 is white, so summing the indices counts the white pixels.
    EXPECT_EQ(image.GetPalette()[0], (RgbQuad{0, 0, 0, 0}));
    EXPECT_EQ(image.GetPalette()[1], (RgbQuad{255, 255, 255, 0}));
    int white = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) white += image.GetPixelIndex(x, y);
    if (diffuse)
      EXPECT_NEAR(white / (64.0 * 64.0), 0.4, 0.02);
    else
      EXPECT_EQ(white, 0);
  }
}

TEST(ImagePixels, IndexedPicturesTakeTheNearestPaletteEntry) {
  Image image;
  ASSERT_TRUE(image.Create(3, 2, 4, imaging::kTypeBmp));
  // 16 palette entries of 4 bytes each give 64 bytes.
  EXPECT_EQ(image.GetPaletteSize(), 16 * 4);
  image.SetPixelColor(2, 1, {130, 120, 140, 0});  // nearest grey of 16 steps: 136 (index 8)
  EXPECT_EQ(image.GetPixelIndex(2, 1), 8);
  // Pixels never written keep index 0.
  EXPECT_EQ(image.GetPixelIndex(1, 1), 0);
  EXPECT_EQ(image.GetPixelColor(2, 1), (RgbQuad{136, 136, 136, 0}));
  // Out of range reads answer black and writes change nothing.
  image.SetPixelIndex(3, 0, 5);
  EXPECT_EQ(image.GetPixelColor(-1, 0), RgbQuad{});
  // The expected size adds 64 palette bytes and two rows of 4 bytes to 40. Each row holds 3 pixels
  // of 4 bits, which is 12 bits, padded to a 4-byte stride.
  EXPECT_EQ(image.GetSize(), 40u + 64u + 2u * 4u);
}

}  // namespace zq::test
