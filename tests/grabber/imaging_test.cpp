/*
 * Writes small test pictures as BMP, PNG, JPEG and TIFF through their usual libraries, then loads
 * them through imaging::Image and checks size, 24-bit BGR rows stored bottom-up and row padding.
 * Further tests check that file content rather than the given type decides the format, that broken
 * or missing files fail to load, and the type ids Image derives from file endings. DrawTest starts
 * a private Xvfb, fills pixmaps black through xcb, calls DrawImageForPreview and reads single
 * pixels back to check centring and cropping.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <xcb/xcb.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "sdk/imaging/image.h"
#include "sdk/include/zqscan.h"
#include "xvfb_server.h"

namespace zq::test {

using imaging::Image;

/// Top-down RGB pixels of a test picture.
struct Picture {
  int width, height;
  // Writes the RGB colour of the top-down pixel (x, y) into rgb.
  std::function<void(int x, int y, uint8_t rgb[3])> colour;
};

// Packed top-down RGB rows with no padding, the input every writer below uses.
std::vector<uint8_t> rgbRows(const Picture& p) {
  std::vector<uint8_t> rows(size_t(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.colour(x, y, &rows[(size_t(y) * p.width + x) * 3]);
  return rows;
}

void writeBmp(const std::string& path, const Picture& p) {
  // BMP rows are padded to 4 bytes: 18 pixels give 54 bytes, stored as 56.
  const int stride = (p.width * 3 + 3) & ~3;
  std::vector<uint8_t> file(54 + size_t(stride) * p.height, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, uint32_t(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(p.width));
  // A positive height marks the rows as stored bottom-up, which the loop below follows.
  put32(22, uint32_t(p.height));
  file[26] = 1;
  file[28] = 24;
  auto rgb = rgbRows(p);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      // Top-down row y is stored at row height-1-y, and each pixel is written in BGR order.
      uint8_t* o = &file[54 + size_t(p.height - 1 - y) * stride + 3 * x];
      const uint8_t* s = &rgb[(size_t(y) * p.width + x) * 3];
      o[0] = s[2], o[1] = s[1], o[2] = s[0];
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(file.data()), file.size());
}

void writePng(const std::string& path, const Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = p.width;
  image.height = p.height;
  image.format = PNG_FORMAT_RGB;
  auto rgb = rgbRows(p);
  // A row stride of 0 lets libpng derive it from width and format.
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
}

void writeJpeg(const std::string& path, const Picture& p) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&info, f);
  info.image_width = p.width;
  info.image_height = p.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  // High quality keeps the decoded colours within the 8-step tolerance the checks allow.
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  auto rgb = rgbRows(p);
  // libjpeg takes rows in top-down order, one scanline per call.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &rgb[size_t(info.next_scanline) * p.width * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

void writeTiff(const std::string& path, const Picture& p) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  auto rgb = rgbRows(p);
  for (int y = 0; y < p.height; ++y) TIFFWriteScanline(tif, &rgb[size_t(y) * p.width * 3], y, 0);
  TIFFClose(tif);
}

class ImagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the folder unique per run and per test; TearDown removes
    // it with everything in it.
    dir_ = std::filesystem::temp_directory_path() /
           ("zqimg-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

// Top half red, bottom half blue, a green column at the left edge.
const Picture kHalves{18, 16, [](int x, int y, uint8_t* c) {
                        c[0] = x < 8 ? 0 : (y < 8 ? 255 : 0);
                        c[1] = x < 8 ? 255 : 0;
                        c[2] = x < 8 ? 0 : (y < 8 ? 0 : 255);
                      }};

TEST_F(ImagingTest, DecodesEachFormatIntoBottomUpRows) {
  struct {
    const char* name;
    void (*write)(const std::string&, const Picture&);
    int type;
  } formats[] = {{"a.bmp", writeBmp, imaging::kTypeBmp},
                 {"a.png", writePng, imaging::kTypePng},
                 {"a.jpg", writeJpeg, imaging::kTypeJpg},
                 {"a.tif", writeTiff, imaging::kTypeTif}};
  for (auto& f : formats) {
    f.write(path(f.name), kHalves);
    Image image(path(f.name), f.type);
    ASSERT_TRUE(image.IsValid()) << f.name;
    EXPECT_EQ(image.GetType(), f.type);
    EXPECT_EQ(image.GetWidth(), 18);
    EXPECT_EQ(image.GetHeight(), 16);
    EXPECT_EQ(image.GetBpp(), 24);
    EXPECT_EQ(image.GetEffWidth(), 56);  // 54 rounded up to 4
    // y = 0 is the bottom row: blue there, red at the top; BGR order.
    const uint8_t* bottom = image.GetBits(0) + 3 * 14;
    const uint8_t* top = image.GetBits(15) + 3 * 14;
    EXPECT_NEAR(bottom[0], 255, 8) << f.name;
    EXPECT_NEAR(bottom[2], 0, 8) << f.name;
    EXPECT_NEAR(top[0], 0, 8) << f.name;
    EXPECT_NEAR(top[2], 255, 8) << f.name;
    EXPECT_NEAR(image.GetBits(3)[1], 255, 8) << f.name;  // green edge
    // Row 16 is one past the last row, so no pointer is returned.
    EXPECT_EQ(image.GetBits(16), nullptr);
  }
}

TEST_F(ImagingTest, ContentDecidesOverTheGivenType) {
  writePng(path("really-png.jpg"), kHalves);
  Image image;
  // A PNG named and typed as JPEG must load and report PNG, and also load when the type is
  // unknown.
  ASSERT_TRUE(image.Load(path("really-png.jpg"), imaging::kTypeJpg));
  EXPECT_EQ(image.GetType(), imaging::kTypePng);
  ASSERT_TRUE(image.Load(path("really-png.jpg"), imaging::kTypeUnknown));

  // Broken inputs leave an invalid image and no crash.
  std::ofstream(path("junk.bmp")) << "BM this is not a bitmap";
  EXPECT_FALSE(image.Load(path("junk.bmp"), imaging::kTypeBmp));
  EXPECT_FALSE(image.IsValid());
  writeBmp(path("cut.bmp"), kHalves);
  std::filesystem::resize_file(path("cut.bmp"), 300);
  EXPECT_FALSE(image.Load(path("cut.bmp"), imaging::kTypeBmp));
  writeJpeg(path("cut.jpg"), kHalves);
  std::filesystem::resize_file(path("cut.jpg"), 200);
  // Only checks that constructing from a truncated JPEG returns; its validity is not asserted.
  Image cut(path("cut.jpg"), imaging::kTypeJpg);  // a truncated JPEG decodes what is there
  EXPECT_FALSE(image.Load(path("missing.png"), imaging::kTypePng));
}

TEST(ImageTypes, FromFileEnding) {
  struct {
    const char* ending;
    int type;
  } table[] = {{"bmp", 1}, {"BMP", 1}, {"gif", 2}, {"jpg", 3}, {"JPG", 3}, {"png", 4},
               {"tif", 6}, {"tga", 7}, {"pcx", 8}, {"ras", 15}, {"pdf", 0}, {"xyz", 0}};
  for (auto& row : table) EXPECT_EQ(Image::GetTypeIdFromName(row.ending), row.type) << row.ending;
}

class DrawTest : public ImagingTest {
 protected:
  void SetUp() override {
    ImagingTest::SetUp();
    // Without Xvfb the drawing tests are skipped rather than failed.
    if (!server_.start()) GTEST_SKIP() << "no Xvfb";
    conn_ = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn_));
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }
  void TearDown() override {
    if (conn_) xcb_disconnect(conn_);
    server_.stop();
    ImagingTest::TearDown();
  }
  xcb_pixmap_t pixmap(int w, int h) {
    xcb_pixmap_t p = xcb_generate_id(conn_);
    xcb_create_pixmap(conn_, screen_->root_depth, p, screen_->root, w, h);
    xcb_gcontext_t gc = xcb_generate_id(conn_);
    uint32_t black = screen_->black_pixel;
    xcb_create_gc(conn_, gc, p, XCB_GC_FOREGROUND, &black);
    xcb_rectangle_t all{0, 0, uint16_t(w), uint16_t(h)};
    xcb_poly_fill_rectangle(conn_, p, gc, 1, &all);
    xcb_free_gc(conn_, gc);
    // Waiting for this reply makes sure the server has filled the pixmap before the test draws on
    // it.
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    return p;
  }
  /// 0xRRGGBB of a pixel of a 24-bit pixmap.
  uint32_t pixel(xcb_pixmap_t p, int x, int y) {
    auto* reply = xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, p, int16_t(x), int16_t(y), 1, 1, ~0u),
        nullptr);
    // A value no 24-bit read can return, so a failed read never passes a colour check.
    if (!reply) return 0xDEADBEEF;
    uint32_t v = 0;
    std::memcpy(&v, xcb_get_image_data(reply), 4);
    free(reply);
    // The first 4 bytes of the Z-pixmap reply hold the pixel; the low 24 bits are compared.
    return v & 0xFFFFFF;
  }

  XvfbServer server_;
  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

// Columns 0-49 red, 50-149 green, 150-199 blue.
const Picture kBands{200, 100, [](int x, int, uint8_t* c) {
                       c[0] = x < 50 ? 255 : 0;
                       c[1] = x >= 50 && x < 150 ? 255 : 0;
                       c[2] = x >= 150 ? 255 : 0;
                     }};

TEST_F(DrawTest, WiderImageIsCentredAndCut) {
  writeBmp(path("bands.bmp"), kBands);
  xcb_pixmap_t small = pixmap(100, 100);
  ASSERT_EQ(DrawImageForPreview(small, path("bands.bmp").c_str(), 100, 100), 1);
  // Drawn from x = -50 to 150: only the middle (green) columns show.
  for (int x : {0, 50, 99})
    for (int y : {0, 99}) EXPECT_EQ(pixel(small, x, y), 0x00FF00u) << x << "," << y;

  // Centred with (300-200)/2 = 50 and (300-100)/2 = 100, the image covers x 50 to 249 and y 100 to
  // 199.
  xcb_pixmap_t large = pixmap(300, 300);
  ASSERT_EQ(DrawImageForPreview(large, path("bands.bmp").c_str(), 300, 300), 1);
  EXPECT_EQ(pixel(large, 49, 99), 0u);        // outside: untouched
  EXPECT_EQ(pixel(large, 50, 100), 0xFF0000u);  // image's top-left
  EXPECT_EQ(pixel(large, 249, 199), 0x0000FFu); // image's bottom-right
  EXPECT_EQ(pixel(large, 250, 200), 0u);

  // A missing file or a drawable that does not exist draws nothing and still answers 1.
  EXPECT_EQ(DrawImageForPreview(large, path("missing.png").c_str(), 300, 300), 1);
  EXPECT_EQ(DrawImageForPreview(0x7FFFFF, path("bands.bmp").c_str(), 300, 300), 1);
  EXPECT_EQ(DrawImageForPreview(large, nullptr, 300, 300), 1);
  // Extreme areas: the centring arithmetic stays in range (sanitizer build).
  for (int size : {INT_MIN, INT_MAX})
    EXPECT_EQ(DrawImageForPreview(large, path("bands.bmp").c_str(), size, size), 1) << size;
}

}  // namespace zq::test
