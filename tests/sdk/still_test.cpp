// Still capture to files and memory: formats, the order of the steps, crops
// and crop files, the settings every saved file keeps, and the buffer and
// file safety of both paths.
#include <sys/stat.h>

#include <filesystem>

#include "jpeg_fixture.h"
#include "sdk/core/jpeg_info.h"
#include "sdk/core/still_capture.h"
#include "still_fixture.h"

namespace zq::test {
namespace {

namespace fsys = std::filesystem;
using imaging::Image;

// Tests still capture through three paths: the GetPicture file path, the GetPictureMem buffer path
// and the GetPicturePDF page path. Each is driven by the StillTest fixture's camera and the frames
// pushed into it. The name helpers (FormatFromName, cropFileName, presetRectangle) are checked
// directly. The other tests start a camera, push a frame and capture it, then inspect the output
// with the imaging library, readJpegInfo, or identify, qpdf and pdfinfo. SetMode and the global
// g_boxes set the crop behaviour before a capture. PDF tests call SetTempDir and BeginPDF before
// adding pages and EndPDF after them. Several tests also check what a refused call leaves
// untouched.
TEST(StillNamesTest, FormatFromTheEndingOfTheName) {
  const struct {
    const char* name;
    int type;
  } cases[] = {
      {"a.pdf", 33},      {"a.wbmp", 9},     {"a.BMP", 1},   {"a.gif", 2},   {"a.jpg", 3},
      {"a.JPEG", 3},      {"a.png", 4},      {"a.PNG", 4},   {"a.mng", 17},  {"a.jng", 17},
      {"a.ico", 5},       {"a.tif", 6},      {"a.TIFF", 6},  {"a.tga", 7},   {"a.pcx", 8},
      {"a.wmf", 10},      {"a.emf", 10},     {"a.j2k", 11},  {"a.jp2", 11},  {"a.j2c", 12},
      {"a.jpc", 12},      {"a.pgx", 13},     {"a.pnm", 14},  {"a.pgm", 14},  {"a.ppm", 14},
      {"a.ras", 15},      {"a.xyz", 0},      {"scanjpg", 3},  // no dot needed
      {"jpg", 3},         {"pg", 0},         {"", 0},        {"a.jpg.txt", 0},
  };
  // Matching ignores case and reads only the final characters. So "scanjpg" and a bare "jpg" still
  // count, but "a.jpg.txt" falls back to 0 because only the last ending is read. An empty name
  // also gives 0.
  for (const auto& c : cases) EXPECT_EQ(sdk::FormatFromName(c.name), c.type) << c.name;
}

TEST(StillNamesTest, CropFileNames) {
  // The index goes in front of the last dot, so earlier dots stay in the stem: "page.v2.tif" with
  // 12 becomes "page.v2_12.tif".
  EXPECT_EQ(sdk::cropFileName("/scan/page.jpg", 0), "/scan/page_0.jpg");
  EXPECT_EQ(sdk::cropFileName("/scan/page.v2.tif", 12), "/scan/page.v2_12.tif");
  // With no dot at all, the underscore and index are put before the whole name.
  EXPECT_EQ(sdk::cropFileName("page", 1), "_1page");
}

TEST(StillNamesTest, PresetRectangleForEachRotationCode) {
  const int p[4] = {10, 110, 20, 220};  // across the width, across the height
  const int W = 640, H = 480;
  // Code 0 keeps the width pair as given and measures the height pair from the far edge: 480 − 220
  // = 260 and 480 − 20 = 460.
  EXPECT_EQ(sdk::presetRectangle(0, W, H, p), (sdk::Rect{10, 260, 110, 460}));
  // Code 1 puts the flipped height values 260 and 460 first and third. It puts the flipped width
  // values 640 − 10 = 630 and 640 − 110 = 530 second and fourth.
  EXPECT_EQ(sdk::presetRectangle(1, W, H, p), (sdk::Rect{260, 630, 460, 530}));
  // Code 2 uses the raw values unflipped, with the height pair 20 and 220 first and third and the
  // width pair second and fourth.
  EXPECT_EQ(sdk::presetRectangle(2, W, H, p), (sdk::Rect{20, 10, 220, 110}));
  // Code 3 pairs the flipped width values 630 and 530 with the raw height values in reverse order,
  // 220 then 20.
  EXPECT_EQ(sdk::presetRectangle(3, W, H, p), (sdk::Rect{630, 220, 530, 20}));
}

TEST_F(StillTest, EndingChoosesTheFormat) {
  startCamera(64, 48);
  pushFrame();
  const struct {
    const char* name;
    int type;
  } cases[] = {{"a.PNG", imaging::kTypePng}, {"a.jpg", imaging::kTypeJpg},
               {"a.tif", imaging::kTypeTif},
               {"a.gif", imaging::kTypeGif}, {"a.bmp", imaging::kTypeBmp}};
  for (const auto& c : cases) {
    // The arguments after the path are colour mode 2, quality 80, rotation 0 and 150 dpi, then -1
    // for level, contrast and brightness, which leaves enhancement off.
    ASSERT_EQ(GetPicture(1, path(c.name).c_str(), 2, 80, 0, 150, -1, -1, -1), 1) << c.name;
    const auto bytes = readFile(path(c.name));
    // DetectType reads the written bytes, so this checks which encoder the ending picked, not just
    // the file name.
    EXPECT_EQ(Image::DetectType(bytes.data(), bytes.size()), c.type) << c.name;
    const Image image = load(path(c.name));
    EXPECT_EQ(image.GetWidth(), 64) << c.name;
    EXPECT_EQ(image.GetHeight(), 48) << c.name;
  }
  // WBMP has no signature: type 0 header, then width and height, then 1-bit rows.
  ASSERT_EQ(GetPicture(1, path("a.wbmp").c_str(), 2, 80, 0, 150, -1, -1, -1), 1);
  const auto wbmp = readFile(path("a.wbmp"));
  // 64 one-bit pixels pack into 8 bytes per row, so 48 rows after the 4-byte header make 388
  // bytes.
  ASSERT_EQ(wbmp.size(), 4u + 8 * 48);
  EXPECT_EQ(std::vector<uint8_t>(wbmp.begin(), wbmp.begin() + 4), (std::vector<uint8_t>{0, 0, 64, 48}));
  // An unknown ending keeps the plain bitmap of the frame under that name.
  ASSERT_EQ(GetPicture(1, path("a.xyz").c_str(), 2, 80, 0, 150, -1, -1, -1), 1);
  const auto raw = readFile(path("a.xyz"));
  // The fallback is the uncompressed bitmap: 54 + 64 × 3 × 48 = 9270 bytes, starting with "BM".
  ASSERT_EQ(raw.size(), size_t(sdk::stillBitmapBytes(64, 48)));
  EXPECT_EQ(raw[0], 'B');
  EXPECT_EQ(raw[1], 'M');
  // No writer for WMF: the file keeps the bitmap and the capture still counts.
  ASSERT_EQ(GetPicture(1, path("a.wmf").c_str(), 2, 80, 0, 150, -1, -1, -1), 1);
  // Byte equality with the unknown-ending file shows the same fallback bitmap was written.
  EXPECT_EQ(readFile(path("a.wmf")), raw);
}

TEST_F(StillTest, EverySavedFileKeepsTheCallersQualityAndResolution) {
  startCamera(320, 240);
  // A noisy frame, where JPEG quality shows in the size.
  std::vector<uint8_t> bytes(size_t(320 * 3) * 240);
  uint32_t seed = 1;
  // A linear congruential step keeps the top byte of each 32-bit state. The fixed seed makes the
  // frame identical on every run, and the noise resists compression, so quality shows clearly in
  // the size.
  for (auto& b : bytes) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  ASSERT_EQ(platform->pushFrame(bytes), media::kOk);
  // Grey and turned, so the final save re-encodes after the first.
  ASSERT_EQ(GetPicture(1, path("q40.jpg").c_str(), 1, 40, 2, 300, -1, -1, -1), 1);
  ASSERT_EQ(GetPicture(1, path("q95.jpg").c_str(), 1, 95, 2, 300, -1, -1, -1), 1);
  const auto small = readFile(path("q40.jpg")), large = readFile(path("q95.jpg"));
  // Quality 95 must produce more than twice the bytes of quality 40.
  EXPECT_LT(small.size() * 2, large.size());
  sdk::JpegInfo info;
  ASSERT_TRUE(sdk::readJpegInfo(small, info));
  EXPECT_EQ(info.width, 240);
  EXPECT_EQ(info.height, 320);
  // The resolution stored in the JPEG header is the caller's 300 dpi.
  EXPECT_EQ(info.xDpi, 300);
  // identify estimates the quality from the quantisation tables, so "40 Gray" shows that the final
  // encode kept the caller's quality and the grey colourspace.
  const auto q = runCommand("identify -format '%Q %[colorspace]' '" + path("q40.jpg") + "'");
  EXPECT_EQ(q.out, "40 Gray");
}

TEST_F(StillTest, TiffInBlackAndWhiteAndInGrey) {
  startCamera(200, 160);
  pushFrame();
  ASSERT_EQ(GetPicture(1, path("bw.tif").c_str(), 0, 70, 0, 200, -1, -1, -1), 1);
  ASSERT_EQ(GetPicture(1, path("grey.tif").c_str(), 1, 70, 0, 200, -1, -1, -1), 1);
  ASSERT_EQ(GetPicture(1, path("colour.tif").c_str(), 2, 70, 0, 200, -1, -1, -1), 1);
  const struct {
    const char* name;
    const char* expected;  // compression, bit depth, resolution, rows per strip
  } cases[] = {{"bw.tif", "Group4 1 200 200 160"},
               {"grey.tif", "JPEG 8 200 200 160"},
               {"colour.tif", "JPEG 8 200 200 160"}};
  for (const auto& c : cases) {
    const auto r = runCommand("identify -format '%C %z %[fx:resolution.x] %[fx:resolution.y] "
                              "%[tiff:rows-per-strip]' '" + path(c.name) + "'");
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
  EXPECT_EQ(load(path("bw.tif")).GetBpp(), 1);
  EXPECT_TRUE(load(path("grey.tif")).IsGrayScale());
  EXPECT_FALSE(load(path("colour.tif")).IsGrayScale());
}

TEST_F(StillTest, PreviewRotationThenCallersRotation) {
  startCamera(80, 60);
  pushFrame();
  const struct {
    int previewCode, rotation;
    int width;       // of the saved picture
    int markX, markY;  // where the red corner block lands (top-first)
  } cases[] = {
      {0, 0, 80, 5, 5},    // as shown
      {0, 1, 60, 5, 75},   // a quarter turn left: top-left goes bottom-left
      {0, 2, 60, 55, 5},   // right: top-left goes top-right
      {1, 3, 60, 55, 5},   // one left for the preview and two more: one right in all
      {3, 0, 80, 75, 55},  // half turn
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "preview " << c.previewCode << " rotation " << c.rotation);
    // The preview code is set on the slot's grabber callback before each capture. The saved
    // picture applies that turn first and the caller's rotation after it.
    state().slot(1)->grabberCallback.setRotationFlags(c.previewCode);
    ASSERT_EQ(GetPicture(1, path("turn.png").c_str(), 2, 80, c.rotation, 96, -1, -1, -1), 1);
    const Image image = load(path("turn.png"));
    EXPECT_EQ(image.GetWidth(), c.width);
    // In the half-turn case, the block at (5, 5) of an 80 × 60 frame lands at (80 − 5, 60 − 5) =
    // (75, 55).
    EXPECT_TRUE(isRed(pixel(image, c.markX, c.markY)));
  }
}

TEST_F(StillTest, EnhancementRunsOnlyWithAllThreeValues) {
  startCamera(320, 240);  // large enough for every block to count its samples
  pushFrame(100);
  const struct {
    int level;
    float contrast;
    int brightness;
    bool changed;
  } cases[] = {{200, 1.0f, 0, true}, {-1, 1.0f, 0, false}, {200, -1.0f, 0, false},
               {200, 1.0f, -1, false}};
  for (const auto& c : cases) {
    // The last three arguments are level, contrast and brightness. Any one of them at -1 switches
    // enhancement off, even when the other two are valid.
    ASSERT_EQ(GetPicture(1, path("e.png").c_str(), 2, 80, 0, 96, c.level, c.contrast, c.brightness), 1);
    // Paper at 100 whitened towards 200 (gain 2 at most).
    const int grey = pixel(load(path("e.png")), 250, 200).green;
    // With all three set, paper at 100 becomes 100 × 2 = 200; in every other case the pixel stays
    // at 100.
    EXPECT_EQ(grey, c.changed ? 200 : 100) << c.level << " " << c.contrast << " " << c.brightness;
  }
}

TEST_F(StillTest, BlackAndWhiteKeepsTheOrientation) {
  startCamera(320, 240);
  pushFrame(230);
  // Mode 0 is black and white; the paper level of 230 pushed above must map to 255.
  ASSERT_EQ(GetPicture(1, path("bw.png").c_str(), 0, 80, 0, 96, -1, -1, -1), 1);
  const Image image = load(path("bw.png"));
  EXPECT_TRUE(image.IsGrayScale());
  EXPECT_EQ(pixel(image, 300, 200).green, 255);  // paper
  EXPECT_EQ(pixel(image, 70, 10).green, 0);      // inside the dark block, near its edge
  // A turned result would move the dark block to the opposite corner, which this check rules out.
  EXPECT_EQ(pixel(image, 250, 230).green, 255);  // where the block would be upside down
}

TEST_F(StillTest, SingleBoxCropsUnlessACornerIsZero) {
  startCamera(400, 300);
  pushFrame();
  // Crop mode 3 reads the single box in g_boxes.single.
  SetMode(1, 3, 0, 0, 0, 0, 0);
  g_boxes.single = {100, 50, 300, 50, 300, 250, 100, 250};
  ASSERT_EQ(GetPicture(1, path("box.png").c_str(), 2, 80, 0, 96, -1, -1, -1), 1);
  Image image = load(path("box.png"));
  // 200 x 200 less 1.5 % on each side.
  EXPECT_EQ(image.GetWidth(), 194);
  EXPECT_EQ(image.GetHeight(), 194);

  // An x of 0 on two corners counts as a zero corner, so the frame is saved uncropped at 400 ×
  // 300.
  g_boxes.single = {0, 50, 300, 50, 300, 250, 0, 250};
  ASSERT_EQ(GetPicture(1, path("edge.png").c_str(), 2, 80, 0, 96, -1, -1, -1), 1);
  image = load(path("edge.png"));
  EXPECT_EQ(image.GetWidth(), 400);
  EXPECT_EQ(image.GetHeight(), 300);
}

TEST_F(StillTest, MultiBoxWritesUnturnedCropFiles) {
  startCamera(400, 300);
  pushFrame();
  // Mode 5 takes every box in g_boxes.multi, with its angle from multiRadians, and writes each box
  // as a numbered crop file.
  SetMode(1, 5, 0, 0, 0, 0, 0);
  g_boxes.multi = {{10, 10, 110, 10, 110, 60, 10, 60},
                   {200, 20, 380, 20, 380, 120, 200, 120},
                   {50, 150, 250, 150, 250, 290, 50, 290}};
  g_boxes.multiRadians = {0, 0, 0};
  // Rotation 1 is applied only to the main page.
  ASSERT_EQ(GetPicture(1, path("page.jpg").c_str(), 2, 80, 1, 150, -1, -1, -1), 1);
  const Image page = load(path("page.jpg"));
  EXPECT_EQ(page.GetWidth(), 300);  // turned by the caller's rotation, uncropped
  EXPECT_EQ(page.GetHeight(), 400);
  // Each side moves in by trunc(size x 3 / 200).
  const int sizes[3][2] = {{98, 50}, {176, 98}, {194, 136}};
  for (int i = 0; i < 3; ++i) {
    const std::string crop = path("page_" + std::to_string(i) + ".jpg");
    const Image image = load(crop);
    EXPECT_EQ(image.GetWidth(), sizes[i][0]) << crop;  // not turned
    EXPECT_EQ(image.GetHeight(), sizes[i][1]) << crop;
    sdk::JpegInfo info;
    ASSERT_TRUE(sdk::readJpegInfo(readFile(crop), info));
    // Each crop keeps the caller's 150 dpi.
    EXPECT_EQ(info.xDpi, 150) << crop;
  }
  // Three boxes give exactly three crop files, numbered from 0.
  EXPECT_FALSE(fsys::exists(path("page_3.jpg")));
}

TEST_F(StillTest, CropFilesNeverFollowAPlantedLink) {
  startCamera(200, 100);
  pushFrame();
  SetMode(1, 6, 0, 0, 0, 0, 0);
  g_boxes.multi = {{10, 10, 60, 10, 60, 60, 10, 60}};
  g_boxes.multiRadians = {0};
  const std::string victim = path("victim.txt");
  writeBytes(victim, {'k', 'e', 'e', 'p'});
  // The link occupies the first crop file's name before the capture runs.
  fsys::create_symlink(victim, path("scan_0.png"));
  ASSERT_EQ(GetPicture(1, path("scan.png").c_str(), 2, 80, 0, 96, -1, -1, -1), 1);
  EXPECT_EQ(readFile(victim).size(), 4u);
  // The capture replaced the link with a regular file instead of writing through it, so the target
  // keeps its 4 bytes.
  EXPECT_FALSE(fsys::is_symlink(path("scan_0.png")));
  EXPECT_EQ(load(path("scan_0.png")).GetWidth(), 50);  // mode 6: no margin
}

TEST_F(StillTest, PresetRectangleCrop) {
  startCamera(400, 300);
  pushFrame();
  ASSERT_EQ(SetPrest(1, 10, 20, 110, 220), 1);  // shown coordinates; crop mode 1
  ASSERT_EQ(GetPicture(1, path("preset.png").c_str(), 2, 80, 0, 96, -1, -1, -1), 1);
  const Image image = load(path("preset.png"));
  // The crop spans 110 − 10 = 100 by 220 − 20 = 200 of the 400 × 300 frame.
  EXPECT_EQ(image.GetWidth(), 100);
  EXPECT_EQ(image.GetHeight(), 200);
}

TEST_F(StillTest, RefusalsWriteNothing) {
  // No graph yet, then a stopped one, a bad device, a missing folder, recording.
  EXPECT_EQ(GetPicture(1, path("a.jpg").c_str(), 2, 80, 0, 96, -1, -1, -1), 0);
  startCamera(64, 48);
  pushFrame();
  // Device 4 is refused, unlike device 9, which the memory test maps to slot 1.
  EXPECT_EQ(GetPicture(4, path("a.jpg").c_str(), 2, 80, 0, 96, -1, -1, -1), 0);
  // The parent folder "no" does not exist.
  EXPECT_EQ(GetPicture(1, path("no/a.jpg").c_str(), 2, 80, 0, 96, -1, -1, -1), 0);
  // While the recording state is 1, file and memory captures are both refused.
  state().recordingState = 1;
  EXPECT_EQ(GetPicture(1, path("a.jpg").c_str(), 2, 80, 0, 96, -1, -1, -1), 0);
  std::vector<uint8_t> buffer(100000, 0xEE);
  int size = int(buffer.size());
  EXPECT_EQ(GetPictureMem(1, buffer.data(), &size, 80, 2, 96, 0, 0, 0, -1, -1, -1), 0);
  // The first byte keeps its fill, so a refused memory capture writes nothing.
  EXPECT_EQ(buffer[0], 0xEE);
  state().recordingState = 0;
  ASSERT_EQ(StopVideo(1), 1);
  // After StopVideo the graph still exists but is stopped, and the capture fails.
  EXPECT_EQ(GetPicture(1, path("a.jpg").c_str(), 2, 80, 0, 96, -1, -1, -1), 0);
  // None of the refused calls leaves a file behind.
  EXPECT_FALSE(fsys::exists(path("a.jpg")));
}

TEST_F(StillTest, MemoryCaptureChecksTheCapacityFirst) {
  startCamera(64, 48);
  pushFrame();
  const int needed = int(sdk::stillBitmapBytes(64, 48));
  // 54 header bytes plus 64 × 3 × 48 = 9216 pixel bytes gives 9270.
  ASSERT_EQ(needed, 54 + 64 * 3 * 48);

  std::vector<uint8_t> buffer(size_t(needed) + 16, 0xEE);
  int size = needed - 1;
  // A buffer one byte short of the bitmap size is refused before any work. size keeps its value,
  // and every byte, including the 16 spare ones, stays 0xEE.
  EXPECT_EQ(GetPictureMem(1, buffer.data(), &size, 85, 2, 96, 0, 0, 0, -1, -1, -1), 0);
  EXPECT_EQ(size, needed - 1);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xEE; }));

  // Device 9 is slot 1; exactly the bitmap's size is enough.
  size = needed;
  // Capacity is judged against the uncompressed bitmap even though the JPEG written is smaller.
  // size comes back as the number of bytes used.
  ASSERT_EQ(GetPictureMem(9, buffer.data(), &size, 85, 2, 240, 0, 0, 0, -1, -1, -1), 1);
  ASSERT_GT(size, 0);
  ASSERT_LT(size, needed);
  EXPECT_EQ(buffer[size_t(needed)], 0xEE);  // nothing past the capacity
  sdk::JpegInfo info;
  ASSERT_TRUE(sdk::readJpegInfo(std::span(buffer.data(), size_t(size)), info));
  EXPECT_EQ(info.width, 64);
  // The JPEG written to the buffer records the caller's 240 dpi.
  EXPECT_EQ(info.xDpi, 240);

  // A stopped graph: the bitmap is in the buffer, the result 0.
  ASSERT_EQ(StopVideo(1), 1);
  size = needed;
  EXPECT_EQ(GetPictureMem(1, buffer.data(), &size, 85, 2, 96, 0, 0, 0, -1, -1, -1), 0);
  EXPECT_EQ(size, needed);
  EXPECT_EQ(buffer[0], 'B');
}

TEST_F(StillTest, MemoryCaptureCropsToTheFirstBoxWithModeParameterOne) {
  startCamera(400, 300);
  pushFrame();
  g_boxes.multi = {{100, 50, 300, 50, 300, 250, 100, 250}, {0, 0, 10, 0, 10, 10, 0, 10}};
  g_boxes.multiRadians = {0, 0};
  // The buffer fits the full uncompressed frame, so the output fits whichever case runs.
  std::vector<uint8_t> buffer(size_t(sdk::stillBitmapBytes(400, 300)));
  for (int parameter : {0, 1}) {
    // The last SetMode argument decides whether the memory path crops to the first box. The
    // second, 10 × 10 box is never used.
    SetMode(1, 6, 0, 0, 0, 0, parameter);
    int size = int(buffer.size());
    ASSERT_EQ(GetPictureMem(1, buffer.data(), &size, 85, 2, 96, 0, 0, 0, -1, -1, -1), 1);
    sdk::JpegInfo info;
    ASSERT_TRUE(sdk::readJpegInfo(std::span(buffer.data(), size_t(size)), info));
    // With parameter 1 the width is the first box's 300 − 100 = 200, since mode 6 takes no margin.
    EXPECT_EQ(info.width, parameter == 1 ? 200 : 400);
  }
}

TEST_F(StillTest, PdfEndingWritesAOnePageDocument) {
  // The test is skipped, not failed, when the tools are missing.
  if (!havePdfTools()) GTEST_SKIP() << "qpdf and poppler-utils are needed";
  startCamera(300, 200);
  pushFrame();
  ASSERT_EQ(GetPicture(1, path("scan.pdf").c_str(), 2, 80, 0, 150, -1, -1, -1), 1);
  EXPECT_EQ(runCommand("qpdf --check '" + path("scan.pdf") + "'").status, 0);
  const auto info = runCommand("pdfinfo '" + path("scan.pdf") + "'").out;
  EXPECT_EQ(infoField(info, "Pages"), "1") << info;
  // 300 px at 150 dpi is 300 / 150 × 72 = 144 pt, and 200 px gives 96 pt.
  EXPECT_EQ(infoField(info, "Page size"), "144 x 96 pts") << info;
}

TEST_F(StillTest, PdfPagesFromTheCamera) {
  if (!havePdfTools()) GTEST_SKIP() << "qpdf and poppler-utils are needed";
  startCamera(120, 90);
  // Page files go to the folder set here and are named pdf<n>.jpg.
  SetTempDir(dir_.c_str());
  ASSERT_EQ(BeginPDF(), 1);
  std::string names[3];
  for (int i = 0; i < 3; ++i) {
    // Frames at levels 40, 120 and 200 tell the pages apart.
    pushFrame(uint8_t(40 + 80 * i));
    char name[512] = {};
    // The name buffer receives the page file's path. Only the second page uses rotation 2.
    ASSERT_EQ(GetPicturePDF(1, name, 80, i == 1 ? 2 : 0, 72, -1, -1, -1), 1);
    names[i] = name;
    EXPECT_EQ(names[i], path("pdf" + std::to_string(i) + ".jpg"));
  }
  // After this call the document ends with two pages, while pdf2.jpg stays on disk.
  EXPECT_EQ(DelPicturePDF(1), 0);
  ASSERT_EQ(EndPDF(path("doc.pdf").c_str()), 1);
  EXPECT_TRUE(fsys::exists(path("pdf2.jpg")));
  const auto info = runCommand("pdfinfo -f 1 -l 2 '" + path("doc.pdf") + "'").out;
  EXPECT_EQ(infoField(info, "Pages"), "2") << info;
  // At 72 dpi one pixel is one point, so page 1 is 120 × 90 and the turned page 2 is 90 × 120.
  EXPECT_EQ(infoField(info, "Page    1 size"), "120 x 90 pts") << info;
  EXPECT_EQ(infoField(info, "Page    2 size"), "90 x 120 pts") << info;

  // A failed capture still takes its number; a refused one does not.
  ASSERT_EQ(StopVideo(1), 1);
  char name[512] = "unchanged";
  // The stopped graph fails the capture and leaves the caller's name buffer untouched.
  EXPECT_EQ(GetPicturePDF(1, name, 80, 0, 72, -1, -1, -1), 0);
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(state().pdfPageCounter, 1);
  // Recording state 2 refuses the call before it can take a page number.
  state().recordingState = 2;
  EXPECT_EQ(GetPicturePDF(1, name, 80, 0, 72, -1, -1, -1), 0);
  EXPECT_EQ(state().pdfPageCounter, 1);
  state().recordingState = 0;
}

TEST_F(StillTest, PageFileNeverFollowsAPlantedLink) {
  startCamera(64, 48);
  pushFrame();
  SetTempDir(dir_.c_str());
  const std::string victim = path("victim.txt");
  writeBytes(victim, {'k', 'e', 'e', 'p'});
  // The link is planted at the first page file's name before BeginPDF.
  fsys::create_symlink(victim, path("pdf0.jpg"));
  ASSERT_EQ(BeginPDF(), 1);
  char name[512];
  ASSERT_EQ(GetPicturePDF(1, name, 80, 0, 72, -1, -1, -1), 1);
  // The page file replaced the link rather than writing through it, so the target keeps its 4
  // bytes.
  EXPECT_EQ(readFile(victim).size(), 4u);
  EXPECT_FALSE(fsys::is_symlink(path("pdf0.jpg")));
}

TEST_F(StillTest, A4PageFromAFrameAt300Dpi) {
  if (!havePdfTools()) GTEST_SKIP() << "qpdf and poppler-utils are needed";
  startCamera(2480, 3508);
  pushFrame(0xF0);
  SetTempDir(dir_.c_str());
  ASSERT_EQ(BeginPDF(), 1);
  char name[512];
  ASSERT_EQ(GetPicturePDF(1, name, 85, 0, 300, -1, -1, -1), 1);
  ASSERT_EQ(EndPDF(path("a4.pdf").c_str()), 1);
  const auto info = runCommand("pdfinfo '" + path("a4.pdf") + "'").out;
  // 2480 / 300 × 72 = 595.2 pt and 3508 / 300 × 72 = 841.92 pt, which pdfinfo names A4.
  EXPECT_EQ(infoField(info, "Page size"), "595.2 x 841.92 pts (A4)") << info;
  EXPECT_EQ(runCommand("qpdf --check '" + path("a4.pdf") + "'").status, 0);
}

}  // namespace
}  // namespace zq::test
