/*
 * Saves pictures in less common formats by type id and checks each file with ImageMagick's report:
 * format, an optional detail line and geometry. The test then reads each file back with the type
 * id taken from its ending and compares size, type and pixels. Further tests cover resolution in
 * PCX, transparency in GIF, refusal of junk bytes and misnamed files, and TIFF saved as 1-bit
 * Group 4 or as grey JPEG after a reload. The block picture uses eight flat colours so palette
 * formats can keep every pixel exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "image_test_util.h"

namespace zq::test {

namespace {

using namespace imaging;

/// Eight flat colours in blocks: few enough for a palette format to keep exactly.
Image blocks(int w, int h) {
  static const RgbQuad colours[8] = {{0, 0, 0, 0},     {255, 0, 0, 0},   {0, 255, 0, 0},
                                     {0, 0, 255, 0},   {255, 255, 0, 0}, {0, 255, 255, 0},
                                     {128, 64, 32, 0}, {255, 255, 255, 0}};
  Image image;
  image.Create(w, h, 24, kTypeBmp);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.SetPixelColor(x, y, colours[(x / 5 + y / 5 * 3) % 8]);
  return image;
}

Image greyBlocks(int w, int h) {
  Image image = blocks(w, h);
  image.GrayScale();
  return image;
}

// Largest absolute difference in any of the first three channels over a's dimensions; the fourth
// field is ignored.
int worstDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const RgbQuad p = a.GetPixelColor(x, y), q = b.GetPixelColor(x, y);
      worst = std::max({worst, std::abs(p.red - q.red), std::abs(p.green - q.green),
                        std::abs(p.blue - q.blue)});
    }
  return worst;
}

}  // namespace

class LongTailFormats : public TempDir {};

TEST_F(LongTailFormats, EachTypeIdIsWrittenToItsStandardAndReadBack) {
  struct {
    const char* file;
    int type;
    Image source;
    const char* format;  // ImageMagick's report of the file
    const char* detail;  // a further line of it, or null
    // Only the JPEG 2000 cases allow a pixel difference, of up to 40 per channel.
    int tolerance;
  } cases[] = {
      {"a.gif", kTypeGif, blocks(40, 30), "Format: GIF", "Colors: 8", 0},
      {"a.ico", kTypeIco, blocks(40, 30), "Format: ICO", nullptr, 0},
      {"a.tga", kTypeTga, blocks(40, 30), "Format: TGA", "Compression: None", 0},
      {"a.pcx", kTypePcx, blocks(40, 30), "Format: PCX", nullptr, 0},
      {"a.wbmp", kTypeWbmp, patternBilevel(40, 30), "Format: WBMP", "Type: Bilevel", 0},
      {"a.ppm", kTypePnm, blocks(40, 30), "Format: PPM", nullptr, 0},
      {"a.pgm", kTypePnm, greyBlocks(40, 30), "Format: PGM", "Type: Grayscale", 0},
      {"a.pbm", kTypePnm, patternBilevel(40, 30), "Format: PBM", "Type: Bilevel", 0},
      {"a.ras", kTypeRas, blocks(40, 30), "Format: SUN", nullptr, 0},
      {"a.jp2", kTypeJp2, blocks(40, 30), "Format: JP2", "Compression: JPEG2000", 40},
      {"a.j2k", kTypeJpc, blocks(40, 30), "Format: J2K", "Compression: JPEG2000", 40},
      {"a.pgx", kTypePgx, greyBlocks(40, 30), "Format: PGX", "Type: Grayscale", 0},
      {"a.mng", kTypeMng, blocks(40, 30), "Format: MNG", "Compression: Zip", 0},
  };
  for (auto& c : cases) {
    // Quality is set on every source before its save.
    c.source.SetJpegQualityF(95);
    ASSERT_TRUE(c.source.Save(path(c.file), c.type)) << c.file;
    const std::string report = identify(path(c.file));
    ASSERT_FALSE(report.empty()) << "identify (ImageMagick) is needed";
    EXPECT_NE(report.find(c.format), std::string::npos) << c.file << "\n" << report;
    if (c.detail) {
      EXPECT_NE(report.find(c.detail), std::string::npos) << c.file << "\n" << report;
    }
    // identify must report 40 x 30 pixels at offset 0 for every format.
    EXPECT_NE(report.find("Geometry: 40x30+0+0"), std::string::npos) << c.file;

    // The file's ending gives the type id, the content confirms it.
    const std::string name = c.file;
    // The text after the first dot names the type, for example "pgm" from "a.pgm". The decoded
    // type must still equal the id the file was saved with.
    Image back(path(c.file), Image::GetTypeIdFromName(name.substr(name.find('.') + 1)));
    ASSERT_TRUE(back.IsValid()) << c.file;
    EXPECT_EQ(back.GetType(), c.type) << c.file;
    EXPECT_EQ(back.GetWidth(), 40);
    EXPECT_EQ(back.GetHeight(), 30);
    EXPECT_LE(worstDifference(c.source, back), c.tolerance) << c.file;
  }
}

TEST_F(LongTailFormats, ResolutionAndTransparencyWhereTheFormatCarriesThem) {
  Image image = blocks(40, 30);
  image.SetXDPI(300);
  image.SetYDPI(300);
  // PCX must carry the 300 dpi, both in identify's report and in the reloaded image.
  ASSERT_TRUE(image.Save(path("r.pcx"), kTypePcx));
  EXPECT_NE(identify(path("r.pcx")).find("Resolution: 300x300"), std::string::npos);
  Image pcx(path("r.pcx"), kTypePcx);
  EXPECT_EQ(pcx.GetXDPI(), 300);
  EXPECT_EQ(pcx.GetYDPI(), 300);
  // A transparent index makes a GIF's black (index 0) transparent; reading
  // lays it on white.
  Image bilevel = patternBilevel(16, 8);
  bilevel.SetTransIndex(0);
  ASSERT_TRUE(bilevel.Save(path("t.gif"), kTypeGif));
  // identify must report an alpha channel for the GIF.
  EXPECT_NE(identify(path("t.gif")).find("Alpha"), std::string::npos);
  Image back(path("t.gif"), kTypeGif);
  ASSERT_TRUE(back.IsValid());
  // Set pixels are white, and transparent ones are laid on white, so row 0 must read white
  // everywhere.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(back.GetPixelColor(x, 0), (RgbQuad{255, 255, 255, 0}));
}

TEST_F(LongTailFormats, BrokenOrMislabelledDataIsRefused) {
  // sizeof includes the terminating zero, so 21 bytes are passed.
  const uint8_t junk[] = "not a picture at all";
  for (int type : {int(kTypeGif), int(kTypeTga), int(kTypeWbmp), int(kTypeJp2), int(kTypePgx),
                   int(kTypeMng), int(kTypeWmf), 33}) {
    Image image(junk, sizeof junk, type);
    // Each listed type id, including 33, must reject these bytes.
    EXPECT_FALSE(image.IsValid()) << type;
  }
  // A GIF saved under a TGA name is read as the GIF it is.
  ASSERT_TRUE(blocks(10, 10).Save(path("gif.tga"), kTypeGif));
  Image image(path("gif.tga"), kTypeTga);
  // The file was saved as GIF, so loading it as TGA must still report the GIF type: the content
  // decides.
  EXPECT_EQ(image.GetType(), kTypeGif);
}

TEST_F(LongTailFormats, TiffInBlackAndWhiteAndGreyModes) {
  // Black and white: 1 bit by error diffusion, Group 4, one strip.
  Image page = blocks(120, 90);
  // Converts the colour blocks to 1 bit with error diffusion before asking for Group 4.
  ASSERT_TRUE(page.DecreaseBpp(1, true, nullptr, 0));
  page.SetCodecOption(kTiffCcittG4, kTypeTif);
  // One strip of the full height, so the report must show 90 rows per strip.
  page.SetRowStripSize(page.GetHeight());
  page.SetXDPI(200);
  page.SetYDPI(200);
  ASSERT_TRUE(page.Save(path("bw.tif"), kTypeTif));
  std::string report = identify(path("bw.tif"));
  EXPECT_NE(report.find("Compression: Group4"), std::string::npos) << report;
  EXPECT_NE(report.find("Depth: 1-bit"), std::string::npos);
  EXPECT_NE(report.find("tiff:rows-per-strip: 90"), std::string::npos);
  EXPECT_NE(report.find("Resolution: 200x200"), std::string::npos);

  // Grey: saved in colour with JPEG compression, then reloaded, made grey and
  // saved again with what the file carried (compression and resolution).
  Image colour = blocks(120, 90);
  colour.SetCodecOption(kTiffJpeg, kTypeTif);
  colour.SetJpegQualityF(60);
  colour.SetXDPI(200);
  colour.SetYDPI(200);
  ASSERT_TRUE(colour.Save(path("grey.tif"), kTypeTif));
  EXPECT_NE(identify(path("grey.tif")).find("Type: TrueColor"), std::string::npos);
  // Reloads the TIFF with a BMP type id; the type is expected to come from the file's content.
  Image reloaded(path("grey.tif"), kTypeBmp);
  ASSERT_TRUE(reloaded.GrayScale());
  // No compression or resolution is set before this save. The report must still show JPEG and 200
  // dpi, carried over from the loaded file, now with grey type.
  ASSERT_TRUE(reloaded.Save(path("grey.tif"), kTypeTif));
  report = identify(path("grey.tif"));
  EXPECT_NE(report.find("Compression: JPEG"), std::string::npos) << report;
  EXPECT_NE(report.find("Type: Grayscale"), std::string::npos);
  EXPECT_NE(report.find("Resolution: 200x200"), std::string::npos);
}

}  // namespace zq::test
