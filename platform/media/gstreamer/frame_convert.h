// The two per-frame pixel steps of the preview: a camera picture into the
// grabber's 24-bit BGR rows (bottom-up, each row padded to 4 bytes), and the
// picture the frame callback left into the preview box as 32-bit BGRx.
// Both run on libyuv's vectorised kernels; layouts not listed here stay with
// GStreamer's converter.
#pragma once

#include <gst/video/video.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq::media::gst {

/// Camera pixel layouts converted here, named as GStreamer names them.
/// BGRx also takes BGRA and RGBx also takes RGBA (the fourth byte is ignored).
enum class CameraLayout { YUY2, UYVY, YVYU, I420, YV12, NV12, NV21, Y42B, Y444, BGRx, RGBx, BGR, RGB };

/// Colour matrix of a YUV picture.
enum class YuvMatrix { Bt601, Bt709, Bt2020 };

/// One top-down camera picture. Planar layouts give Y, U, V in plane 0, 1, 2
/// (YV12 too: U and V by component, not by storage order); semi-planar ones
/// give Y and the interleaved chroma plane; packed ones plane 0 only.
struct CameraPicture {
  CameraLayout layout = CameraLayout::YUY2;
  int width = 0, height = 0;
  const uint8_t* plane[3] = {};
  int stride[3] = {};
  YuvMatrix matrix = YuvMatrix::Bt601;
  bool fullRange = false;
};

/// The mapped camera frame as the vectorised conversion takes it; false for
/// a layout or colour matrix it does not take (GStreamer's converter does).
bool describeCameraFrame(const GstVideoFrame& frame, CameraPicture& picture);

/// Holds the small row buffers the steps reuse from frame to frame; one per
/// streaming thread.
class FrameConverter {
 public:
  /// Writes `in` as 24-bit BGR rows, bottom-up: the picture's last row comes
  /// first in `dst`, rows `dstStride` bytes apart. False for a picture it
  /// cannot take (size not positive, a plane missing, semi-planar chroma of a
  /// matrix libyuv's kernels do not reproduce closely); `dst` is then untouched.
  bool toBottomUpBgr(const CameraPicture& in, uint8_t* dst, int dstStride);

  /// Stretches a picture of 24-bit BGR rows (its top row at `top`, rows
  /// `stride` bytes apart, negative to walk a bottom-up buffer upwards) to
  /// `boxWidth` x `boxHeight` BGRx, the nearest pixel as a plain stretch blit
  /// shows it. False when a size is not positive.
  bool stretchBgrToBgrx(const uint8_t* top, ptrdiff_t stride, int width, int height, uint8_t* dst, int dstStride,
                        int boxWidth, int boxHeight);

 private:
  static constexpr int kNoCorrection = -1;
  /// Factor (1/4096) to widen U by before libyuv's kernels so that they add
  /// the matrix's full blue, or kNoCorrection.
  int blueCorrection(YuvMatrix matrix, bool fullRange);

  std::vector<uint8_t> strip_;  // planar rows of a strip
  std::vector<uint8_t> row_;    // one picture row widened to 32 bits
  int blueCorrection_[3][2] = {};  // by matrix and range; 0 not measured yet
};

}  // namespace zq::media::gst
