/*
 * Encodes pictures with the imaging library, decodes them again, and checks what survives. The
 * checks cover size, depth, the grey flag, resolution and pixels, JPEG quality, TIFF compression
 * and strip size, PNG transparency, and how Save writes the file on disk. Test pictures come from
 * the local generators and the shared patternBilevel. Each test either encodes to memory and
 * decodes the bytes, or saves into the fixture's temporary folder and reads ImageMagick's verbose
 * report of the file. Tests that need that report stop when identify produces no text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "image_test_util.h"

namespace zq::test {

namespace {

using namespace imaging;

// Reads the whole file as raw bytes. A file that cannot be opened leaves the stream failed, so the
// iterator range is empty and the result is an empty vector.
std::vector<uint8_t> readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

/// Smooth colours, so JPEG keeps them close.
Image gradient(int w, int h) {
  Image image;
  // In each pixel the first field rises with x and the second with y, while the third stays 128.
  // Integer division keeps them below 255: for w = 37, x = 36 gives 9180 / 37 = 248.
  image.Create(w, h, 24, kTypeBmp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.SetPixelColor(x, y, {uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t(128), 0});
  return image;
}

Image greyRamp(int w, int h) {
  // The result is the colour gradient after GrayScale, which yields an 8-bit grey picture.
  Image image = gradient(w, h);
  image.GrayScale();
  return image;
}

// Walks a's dimensions, so b must be at least as large. Returns the largest absolute difference in
// any of the first three channels, ignoring the fourth field; identical pictures give 0.
int maxDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      RgbQuad p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
      worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green),
                        std::abs(p.blue - q.blue)});
    }
  return worst;
}

}  // namespace

// Each test gets a fresh folder from TempDir, and path() builds file names inside it.
class ImageCodecs : public TempDir {};

TEST_F(ImageCodecs, EachEncoderRoundTripsDepthSizeResolutionAndPixels) {
  struct Source {
    const char* name;
    Image image;
  } sources[] = {{"colour", gradient(37, 21)}, {"grey", greyRamp(37, 21)},
                 {"bilevel", patternBilevel(37, 21)}};
  struct {
    int type;
    int tolerance;   // largest channel difference after the round trip
    bool keepsDepth; // JPEG widens 1-bit pictures to grey
  } formats[] = {{kTypeBmp, 0, true}, {kTypePng, 0, true}, {kTypeTif, 0, true}, {kTypeJpg, 12, false}};
  for (auto& f : formats)
    for (auto& s : sources) {
      // Works on a copy, so resolution and quality settings never leak into the shared source used
      // by the next format.
      Image image = s.image;
      image.SetXDPI(300);
      image.SetYDPI(200);
      image.SetJpegQualityF(95);
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(image.Encode(bytes, f.type)) << f.type << " " << s.name;
      // kTypeUnknown makes the decoder find the format from the bytes; the following check
      // requires that it names the encoder's type.
      Image back(bytes.data(), bytes.size(), kTypeUnknown);
      ASSERT_TRUE(back.IsValid()) << f.type << " " << s.name;
      EXPECT_EQ(back.GetType(), f.type);
      EXPECT_EQ(back.GetWidth(), 37);
      EXPECT_EQ(back.GetHeight(), 21);
      EXPECT_EQ(back.GetXDPI(), 300) << f.type << " " << s.name;
      EXPECT_EQ(back.GetYDPI(), 200) << f.type << " " << s.name;
      // Depth and grey flag must match unless a 1-bit source went through JPEG, which widens it to
      // grey.
      if (f.keepsDepth || s.image.GetBpp() != 1) {
        EXPECT_EQ(back.GetBpp(), image.GetBpp()) << f.type << " " << s.name;
        EXPECT_EQ(back.IsGrayScale(), image.IsGrayScale()) << f.type << " " << s.name;
      }
      // A 1-bit source through JPEG may differ by up to 80 per channel; every other pair uses its
      // format's tolerance, for example 0 for PNG and 12 for colour JPEG.
      EXPECT_LE(maxDifference(image, back), s.image.GetBpp() == 1 && !f.keepsDepth ? 80 : f.tolerance)
          << f.type << " " << s.name;
    }
}

TEST_F(ImageCodecs, JpegQualityAndResolutionReachTheFile) {
  Image image = gradient(160, 120);
  // White dots on the diagonal every third row give the encoder detail, so the quality setting
  // shows in the file size.
  for (int y = 0; y < 120; y += 3) image.SetPixelColor(y, y, {255, 255, 255, 0});  // detail
  image.SetXDPI(300);
  image.SetYDPI(300);
  image.SetJpegQualityF(40.0f);
  ASSERT_TRUE(image.Save(path("q40.jpg"), kTypeJpg));
  image.SetJpegQualityF(95.0f);
  ASSERT_TRUE(image.Save(path("q95.jpg"), kTypeJpg));
  // The two files differ only in quality, so the one saved at 40 must be smaller than the one
  // saved at 95.
  EXPECT_LT(std::filesystem::file_size(path("q40.jpg")), std::filesystem::file_size(path("q95.jpg")));
  const std::string report = identify(path("q40.jpg"));
  ASSERT_FALSE(report.empty()) << "identify (ImageMagick) is needed";
  EXPECT_NE(report.find("Quality: 40"), std::string::npos) << report;
  EXPECT_NE(report.find("Resolution: 300x300"), std::string::npos);
  EXPECT_NE(report.find("Units: PixelsPerInch"), std::string::npos);

  // This overload allocates the buffer itself and reports its length through size. The buffer is
  // released with Image::FreeMemory, not delete.
  uint8_t* buffer = nullptr;
  int32_t size = 0;
  ASSERT_TRUE(image.Encode(buffer, size, kTypeJpg));
  ASSERT_GT(size, 4);
  // 0xFF 0xD8 is the JPEG start-of-image marker, so the buffer must begin with it.
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0xD8);
  Image::FreeMemory(buffer);
}

// Each case asks for one TIFF compression and checks the saved file with identify. A stripRows of
// 0 means the rows-per-strip line is not checked. The g4-colour case expects LZW in place of Group
// 4.
TEST_F(ImageCodecs, TiffCompressionStripsAndResolutionAsAsked) {
  struct {
    const char* name;
    Image image;
    uint32_t option;
    int stripRows;
    const char* compression;  // as ImageMagick names it
    const char* type;
    const char* depth;
  } cases[] = {
      {"jpeg.tif", gradient(64, 48), kTiffJpeg, 48, "Compression: JPEG", "Type: TrueColor", "Depth: 8-bit"},
      {"grey-jpeg.tif", greyRamp(64, 48), kTiffJpeg, 48, "Compression: JPEG", "Type: Grayscale", "Depth: 8-bit"},
      {"g4.tif", patternBilevel(64, 48), kTiffCcittG4, 48, "Compression: Group4", "Type: Bilevel", "Depth: 1-bit"},
      // Group 4 cannot hold colour: the lossless default takes its place.
      {"g4-colour.tif", gradient(64, 48), kTiffCcittG4, 0, "Compression: LZW", "Type: TrueColor", "Depth: 8-bit"},
      {"default.tif", gradient(64, 48), kTiffDefault, 16, "Compression: LZW", "Type: TrueColor", "Depth: 8-bit"},
  };
  for (auto& c : cases) {
    // The codec option is set for the TIFF type only; quality 80 is applied to every case, not
    // only the JPEG ones.
    c.image.SetCodecOption(c.option, kTypeTif);
    c.image.SetJpegQualityF(80);
    c.image.SetRowStripSize(c.stripRows);
    c.image.SetXDPI(300);
    c.image.SetYDPI(300);
    ASSERT_TRUE(c.image.Save(path(c.name), kTypeTif)) << c.name;
    const std::string report = identify(path(c.name));
    ASSERT_FALSE(report.empty()) << "identify (ImageMagick) is needed";
    EXPECT_NE(report.find(c.compression), std::string::npos) << c.name << "\n" << report;
    EXPECT_NE(report.find(c.type), std::string::npos) << c.name;
    EXPECT_NE(report.find(c.depth), std::string::npos) << c.name;
    EXPECT_NE(report.find("Resolution: 300x300"), std::string::npos) << c.name;
    if (c.stripRows) {
      EXPECT_NE(report.find("tiff:rows-per-strip: " + std::to_string(c.stripRows)), std::string::npos)
          << c.name;
    }
    // A reload keeps the compression for the next save.
    Image back(path(c.name), kTypeTif);
    ASSERT_TRUE(back.IsValid()) << c.name;
    // After a reload, the option must be what the file holds. Files reported as LZW, including the
    // default and the colour fallback from Group 4, must answer kTiffLzw; the others must answer
    // the option that was asked for.
    EXPECT_EQ(back.GetCodecOption(kTypeTif),
              std::string(c.compression).ends_with("LZW") ? uint32_t(kTiffLzw) : c.option);
  }
}

TEST_F(ImageCodecs, PngTransparentIndexAndPhysicalSize) {
  Image image = patternBilevel(16, 8);
  // 254 pixels per inch is 100 per centimetre (254 / 2.54), which is why the report below shows
  // 100x100 in PNG's metric units.
  image.SetXDPI(254);
  image.SetYDPI(254);
  image.SetTransIndex(0);
  ASSERT_TRUE(image.Save(path("t.png"), kTypePng));
  const std::string report = identify(path("t.png"));
  ASSERT_FALSE(report.empty());
  EXPECT_NE(report.find("Resolution: 100x100"), std::string::npos) << report;  // per centimetre
  EXPECT_NE(report.find("Units: PixelsPerCentimeter"), std::string::npos);
  // The decoder lays transparent pixels on white: every pixel reads white.
  Image back(path("t.png"), kTypePng);
  ASSERT_TRUE(back.IsValid());
  // Row 3 mixes both indices of the pattern, so it shows that set and transparent pixels both read
  // as white.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(back.GetPixelColor(x, 3), (RgbQuad{255, 255, 255, 0}));
}

TEST_F(ImageCodecs, SaveReplacesTheFileWholeAndNeverThroughALink) {
  Image image = gradient(8, 8);
  // A link planted at the name: the save replaces the link, the target stays.
  std::ofstream(path("target")) << "precious";
  std::filesystem::create_symlink(path("target"), path("link.bmp"));
  ASSERT_TRUE(image.Save(path("link.bmp"), kTypeBmp));
  // After the save, the name holds a regular file instead of the link.
  EXPECT_FALSE(std::filesystem::is_symlink(path("link.bmp")));
  EXPECT_EQ(readFile(path("target")), std::vector<uint8_t>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
  EXPECT_TRUE(Image(path("link.bmp"), kTypeBmp).IsValid());

  // A type without an encoder fails and leaves the earlier file as it was.
  const auto before = readFile(path("link.bmp"));
  EXPECT_FALSE(image.Save(path("link.bmp"), kTypeWmf));
  // Type 33 is expected to fail like the named types that have no encoder.
  EXPECT_FALSE(image.Save(path("link.bmp"), 33));
  EXPECT_FALSE(image.Save(path("link.bmp"), kTypeUnknown));
  EXPECT_EQ(readFile(path("link.bmp")), before);
  EXPECT_FALSE(image.Save(path("no-such-folder/a.bmp"), kTypeBmp));
  EXPECT_FALSE(Image().Save(path("empty.bmp"), kTypeBmp));
  // No temporary file is left behind.
  int files = 0;
  // Only "target" and "link.bmp" may remain. A leftover temporary file, or any file from the
  // failed saves, would raise the count above 2.
  for (auto& entry : std::filesystem::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);

  // New files get the usual mode for the umask.
  const mode_t old = umask(022);
  ASSERT_TRUE(image.Save(path("mode.bmp"), kTypeBmp));
  // Restores the process mask before the checks so later tests run with the previous umask.
  umask(old);
  struct stat st{};
  ASSERT_EQ(stat(path("mode.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ImageCodecs, BitmapsKeepTheirPaletteAndDepth) {
  Image image;
  // An 8-bit picture whose pixels start at index 0; only three palette entries are set.
  ASSERT_TRUE(image.Create(9, 5, 8, kTypeBmp));
  RgbQuad palette[3] = {{10, 20, 30, 0}, {200, 100, 0, 0}, {0, 0, 255, 0}};
  image.SetPalette(palette, 3);
  image.SetPixelIndex(4, 2, 2);
  image.SetPixelIndex(8, 4, 1);
  for (int type : {kTypeBmp, kTypePng, kTypeTif}) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(image.Encode(bytes, type)) << type;
    // Each format must keep the palette colours, so indices 2, 1 and the untouched 0 read back as
    // their entries.
    Image back(bytes.data(), bytes.size(), type);
    ASSERT_TRUE(back.IsValid()) << type;
    EXPECT_EQ(back.GetPixelColor(4, 2), palette[2]) << type;
    EXPECT_EQ(back.GetPixelColor(8, 4), palette[1]) << type;
    EXPECT_EQ(back.GetPixelColor(0, 0), palette[0]) << type;
  }
}

}  // namespace zq::test
