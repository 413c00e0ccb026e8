// The preview's pixel steps against GStreamer's own converter: every camera
// layout the fast path takes must give the frame callback a picture as
// faithful as the converter's, bottom-up, in rows padded to 4 bytes that
// nothing writes past; the stretch into the box picks the nearest pixel.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/media/gstreamer/frame_convert.h"
#include "platform/media/gstreamer/gst_backend.h"

namespace zq::media::gst {
namespace {

class GstInit : public ::testing::Environment {
 public:
  void SetUp() override { gst_init(nullptr, nullptr); }
};
[[maybe_unused]] auto* const env = ::testing::AddGlobalTestEnvironment(new GstInit);

GstVideoInfo infoOf(GstVideoFormat format, int width, int height, const char* colorimetry = nullptr) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, width, height);
  if (colorimetry) {
    EXPECT_TRUE(gst_video_colorimetry_from_string(&info.colorimetry, colorimetry)) << colorimetry;
  }
  return info;
}

/// Converts a whole frame with GStreamer's converter (the grabber's settings).
std::vector<uint8_t> convert(const GstVideoInfo& from, std::vector<uint8_t>& data, const GstVideoInfo& to) {
  std::vector<uint8_t> out(GST_VIDEO_INFO_SIZE(&to));
  GstVideoFrame in{}, dst{};
  GstBuffer* inBuf = gst_buffer_new_wrapped_full(GstMemoryFlags(0), data.data(), data.size(), 0, data.size(),
                                                 nullptr, nullptr);
  GstBuffer* outBuf = gst_buffer_new_wrapped_full(GstMemoryFlags(0), out.data(), out.size(), 0, out.size(),
                                                  nullptr, nullptr);
  GstStructure* config = gst_structure_new(
      "config", GST_VIDEO_CONVERTER_OPT_DITHER_METHOD, GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE,
      GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
      GST_VIDEO_RESAMPLER_METHOD_LINEAR, nullptr);
  GstVideoConverter* conv = gst_video_converter_new(const_cast<GstVideoInfo*>(&from),
                                                    const_cast<GstVideoInfo*>(&to), config);
  EXPECT_NE(conv, nullptr);
  if (conv && gst_video_frame_map(&in, const_cast<GstVideoInfo*>(&from), inBuf, GST_MAP_READ)) {
    if (gst_video_frame_map(&dst, const_cast<GstVideoInfo*>(&to), outBuf, GST_MAP_WRITE)) {
      gst_video_converter_frame(conv, &in, &dst);
      gst_video_frame_unmap(&dst);
    }
    gst_video_frame_unmap(&in);
  }
  if (conv) gst_video_converter_free(conv);
  gst_buffer_unref(inBuf);
  gst_buffer_unref(outBuf);
  return out;
}

/// A top-down BGR picture of smooth ramps (each channel its own direction),
/// so a swapped channel, a wrong matrix, a flipped row order or a shifted
/// column all show.
std::vector<uint8_t> rampPicture(const GstVideoInfo& bgr) {
  const int w = GST_VIDEO_INFO_WIDTH(&bgr), h = GST_VIDEO_INFO_HEIGHT(&bgr);
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&bgr, 0);
  std::vector<uint8_t> data(GST_VIDEO_INFO_SIZE(&bgr));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &data[size_t(y) * stride + x * 3];
      p[0] = uint8_t(30 + 190 * x / (w - 1));                  // blue grows to the right
      p[1] = uint8_t(40 + 170 * y / (h - 1));                  // green grows downwards
      p[2] = uint8_t(220 - 180 * (x + y) / (w + h - 2));       // red falls along the diagonal
    }
  return data;
}

struct LayoutCase {
  GstVideoFormat format;
  const char* colorimetry;  // of the camera picture; null for RGB layouts
  int width, height;
  bool taken = true;  // false: left to GStreamer's converter
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << gst_video_format_to_string(c.format) << " " << (c.colorimetry ? c.colorimetry : "rgb") << " " << c.width
      << "x" << c.height;
}

class CameraLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Each channel's largest distance from the scene the camera picture was made
// of, for ours and for GStreamer's converter: ours must be as faithful (both
// lose a little to 8-bit YUV and subsampled chroma, neither should lose more).
TEST_P(CameraLayoutTest, AsFaithfulAsTheConverterBottomUpInPaddedRows) {
  const LayoutCase& c = GetParam();
  const int w = c.width, h = c.height;
  GstVideoInfo bgrInfo = infoOf(GST_VIDEO_FORMAT_BGR, w, h);
  std::vector<uint8_t> scene = rampPicture(bgrInfo);
  const int sceneStride = GST_VIDEO_INFO_PLANE_STRIDE(&bgrInfo, 0);
  GstVideoInfo cameraInfo = infoOf(c.format, w, h, c.colorimetry);
  std::vector<uint8_t> camera = convert(bgrInfo, scene, cameraInfo);
  std::vector<uint8_t> reference = convert(cameraInfo, camera, bgrInfo);  // top-down, like the scene

  GstBuffer* buf = gst_buffer_new_wrapped_full(GstMemoryFlags(0), camera.data(), camera.size(), 0, camera.size(),
                                               nullptr, nullptr);
  GstVideoFrame frame;
  ASSERT_TRUE(gst_video_frame_map(&frame, &cameraInfo, buf, GST_MAP_READ));
  CameraPicture picture;
  const bool described = describeCameraFrame(frame, picture);
  const int stride = bgrStride(w);
  constexpr uint8_t kUntouched = 0xa5;
  std::vector<uint8_t> out(size_t(stride) * h, kUntouched);
  FrameConverter converter;
  const bool converted = described && converter.toBottomUpBgr(picture, out.data(), stride);
  gst_video_frame_unmap(&frame);
  gst_buffer_unref(buf);
  ASSERT_TRUE(described);
  ASSERT_EQ(converted, c.taken);
  if (!c.taken) {
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), kUntouched));
    return;
  }
  int ours = 0, theirs = 0, ox = 0, oy = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = &out[size_t(h - 1 - y) * stride];  // bottom-up
    for (int x = 0; x < w * 3; ++x) {
      const int truth = scene[size_t(y) * sceneStride + x];
      const int d = std::abs(row[x] - truth);
      if (d > ours) ours = d, ox = x, oy = y;
      theirs = std::max(theirs, std::abs(reference[size_t(y) * sceneStride + x] - truth));
    }
    for (int x = w * 3; x < stride; ++x) ASSERT_EQ(row[x], kUntouched) << "padding of picture row " << y;
  }
  EXPECT_LE(ours, theirs + 2) << "pixel " << ox / 3 << "," << oy << " channel " << ox % 3 << ": "
                              << int(out[size_t(h - 1 - oy) * stride + ox]) << " for "
                              << int(scene[size_t(oy) * sceneStride + ox]) << ", the converter "
                              << int(reference[size_t(oy) * sceneStride + ox]);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CameraLayoutTest,
    ::testing::Values(LayoutCase{GST_VIDEO_FORMAT_YUY2, "bt601", 64, 48},
                      LayoutCase{GST_VIDEO_FORMAT_YUY2, "bt709", 37, 21},   // odd width: padded rows, half a pair
                      LayoutCase{GST_VIDEO_FORMAT_YUY2, "bt2020", 301, 40},  // more than one strip of rows
                      LayoutCase{GST_VIDEO_FORMAT_UYVY, "bt601", 37, 21},
                      LayoutCase{GST_VIDEO_FORMAT_YVYU, "bt709", 38, 20},
                      LayoutCase{GST_VIDEO_FORMAT_I420, "1:4:0:0", 37, 21},  // what jpegdec gives: full-range BT.601
                      LayoutCase{GST_VIDEO_FORMAT_I420, "bt709", 64, 37},
                      LayoutCase{GST_VIDEO_FORMAT_YV12, "bt601", 38, 22},
                      LayoutCase{GST_VIDEO_FORMAT_NV12, "bt601", 37, 21},
                      LayoutCase{GST_VIDEO_FORMAT_NV21, "1:3:0:0", 38, 22},  // full-range BT.709
                      LayoutCase{GST_VIDEO_FORMAT_NV12, "bt709", 38, 22, false},
                      LayoutCase{GST_VIDEO_FORMAT_Y42B, "1:4:0:0", 37, 21},
                      LayoutCase{GST_VIDEO_FORMAT_Y444, "bt2020", 37, 21},
                      LayoutCase{GST_VIDEO_FORMAT_BGRx, nullptr, 37, 21},
                      LayoutCase{GST_VIDEO_FORMAT_RGBA, nullptr, 37, 21},
                      LayoutCase{GST_VIDEO_FORMAT_RGB, nullptr, 37, 21},
                      LayoutCase{GST_VIDEO_FORMAT_BGR, nullptr, 37, 21}));

TEST(CameraLayout, OthersAreLeftToGStreamersConverter) {
  for (auto [format, colorimetry] : {std::pair{GST_VIDEO_FORMAT_GRAY8, (const char*)nullptr},
                                     std::pair{GST_VIDEO_FORMAT_YUY2, "2:5:0:0"},  // SMPTE 240M matrix
                                     std::pair{GST_VIDEO_FORMAT_v210, "bt709"}}) {
    GstVideoInfo info = infoOf(format, 48, 16, colorimetry);
    std::vector<uint8_t> data(GST_VIDEO_INFO_SIZE(&info));
    GstBuffer* buf = gst_buffer_new_wrapped_full(GstMemoryFlags(0), data.data(), data.size(), 0, data.size(),
                                                 nullptr, nullptr);
    GstVideoFrame frame;
    ASSERT_TRUE(gst_video_frame_map(&frame, &info, buf, GST_MAP_READ));
    CameraPicture picture;
    EXPECT_FALSE(describeCameraFrame(frame, picture)) << gst_video_format_to_string(format);
    gst_video_frame_unmap(&frame);
    gst_buffer_unref(buf);
  }
}

// Known colours straight from the camera's bytes: red, blue, white, black and
// a dark grey as BT.601, BT.709 and BT.2020 code them, limited and full range.
TEST(CameraLayout, KnownYuvColours) {
  struct Case {
    YuvMatrix matrix;
    bool full;
    uint8_t y, u, v;
    int b, g, r;
  };
  const Case cases[] = {
      {YuvMatrix::Bt601, false, 81, 90, 240, 0, 0, 255},  {YuvMatrix::Bt601, false, 235, 128, 128, 255, 255, 255},
      {YuvMatrix::Bt709, false, 63, 102, 240, 0, 0, 255}, {YuvMatrix::Bt709, false, 16, 128, 128, 0, 0, 0},
      {YuvMatrix::Bt709, false, 32, 240, 118, 255, 0, 0},  // blue: the coefficient libyuv cuts short
      {YuvMatrix::Bt2020, false, 30, 240, 119, 255, 0, 0},
      {YuvMatrix::Bt601, true, 76, 85, 255, 0, 0, 255},   {YuvMatrix::Bt601, true, 64, 128, 128, 64, 64, 64},
  };
  FrameConverter converter;
  for (const Case& c : cases) {
    const uint8_t yuy2[] = {c.y, c.u, c.y, c.v, c.y, c.u, c.y, c.v};  // 4 x 1
    CameraPicture picture;
    picture.layout = CameraLayout::YUY2;
    picture.width = 4;
    picture.height = 1;
    picture.plane[0] = yuy2;
    picture.stride[0] = 8;
    picture.matrix = c.matrix;
    picture.fullRange = c.full;
    uint8_t out[12];
    ASSERT_TRUE(converter.toBottomUpBgr(picture, out, 12));
    for (int x = 0; x < 4; ++x) {
      EXPECT_NEAR(out[x * 3 + 0], c.b, 3) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      EXPECT_NEAR(out[x * 3 + 1], c.g, 3) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      EXPECT_NEAR(out[x * 3 + 2], c.r, 3) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
  }
  CameraPicture empty;
  uint8_t out[12];
  EXPECT_FALSE(converter.toBottomUpBgr(empty, out, 12));  // no size, no planes
}

// The box shows, for each of its pixels, the source pixel under its centre.
TEST(BoxStretch, NearestPixelFromABottomUpPicture) {
  struct Case {
    int w, h, boxW, boxH;
  };
  FrameConverter converter;  // one converter for all: its row buffer must follow the width
  for (Case c : {Case{1280, 720, 640, 480}, Case{320, 240, 640, 480}, Case{37, 21, 37, 21},
                 Case{480, 640, 640, 480}, Case{5, 3, 17, 11}}) {
    // A bottom-up picture whose pixels name their place: B, G = column, R = row (top-down).
    const int stride = bgrStride(c.w);
    std::vector<uint8_t> frame(size_t(stride) * c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        uint8_t* p = &frame[size_t(c.h - 1 - y) * stride + x * 3];
        p[0] = uint8_t(x & 0xff), p[1] = uint8_t(x >> 8), p[2] = uint8_t(y * 255 / (c.h - 1));
      }
    const int boxStride = c.boxW * 4 + 8;
    std::vector<uint8_t> box(size_t(boxStride) * c.boxH, 0);
    ASSERT_TRUE(converter.stretchBgrToBgrx(frame.data() + size_t(c.h - 1) * stride, -stride, c.w, c.h, box.data(),
                                           boxStride, c.boxW, c.boxH));
    for (int y = 0; y < c.boxH; ++y)
      for (int x = 0; x < c.boxW; ++x) {
        const uint8_t* p = &box[size_t(y) * boxStride + x * 4];
        const double centreX = (x + 0.5) * c.w / c.boxW, centreY = (y + 0.5) * c.h / c.boxH;
        const int sx = p[0] | (p[1] << 8);
        const int sy = int(centreY);
        ASSERT_LE(std::abs(sx + 0.5 - centreX), 1.0) << c.w << "x" << c.h << " box " << x << "," << y;
        ASSERT_EQ(p[2], uint8_t(sy * 255 / (c.h - 1))) << c.w << "x" << c.h << " box " << x << "," << y;
      }
  }
  uint8_t px[4];
  EXPECT_FALSE(converter.stretchBgrToBgrx(px, 3, 1, 1, px, 4, 0, 1));
}

}  // namespace
}  // namespace zq::media::gst
