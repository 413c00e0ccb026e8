// Still capture: the current clean frame of a slot turned into a finished
// image file (with crop files) or a JPEG in the caller's memory, through the
// fixed order of steps: preview rotation, enhancement, black and white,
// format settings, crop, the caller's rotation, grey.
//
// Files are never written in pieces: each stage works on the picture in
// memory, and the finished file replaces its name whole (temporary file
// beside it, then rename), so a failure never leaves a partial file over a
// good one and a link planted at the name is replaced, not followed. The
// settings of the format (JPEG quality, TIFF compression, resolution) hold
// for every file the capture writes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

namespace zq::bridges {
class ImageAnalysisLibrary;
}

namespace zq::sdk {

/// What the caller asks of one still.
struct StillRequest {
  /// 0 black and white, 1 grey, anything else colour.
  int colourMode = 2;
  int quality = 75;
  /// 1 quarter turn left, 2 quarter turn right, 3 half turn, else none.
  int rotation = 0;
  /// Dots per inch, both directions.
  int resolution = 96;
  int whitenLevel = -1;
  float contrast = -1.0f;
  int brightness = -1;

  /// The illumination and contrast correction runs only when all three are set.
  bool enhancement() const { return whitenLevel != -1 && contrast != -1.0f && brightness != -1; }
};

/// Image type id of a file name's ending (case-insensitive; the last three
/// or four characters, so no dot is needed); 0 when unknown, 33 for "pdf".
int FormatFromName(const std::string& name);
inline constexpr int kTypePdf = 33;

/// Name of crop file `i`: base + "_" + i + extension (split at the last
/// dot; without a dot "_" + i + the whole name).
std::string cropFileName(const std::string& name, int index);

/// Preset rectangle (left, top, right, bottom; top-first rows) in the
/// picture after preview rotation `rotationCode`, from the preset region
/// p0..p3 of a `width` x `height` camera frame.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Rect&) const = default;
};
Rect presetRectangle(int rotationCode, int width, int height, const int preset[4]);

/// A document box as the engine reports it: four corners in the shown
/// picture's pixels and the skew in degrees.
struct DocumentBox {
  std::array<cv::Point, 4> corners;
  double degrees = 0;
};
/// The single box, or none when the engine reports a zero coordinate.
std::optional<DocumentBox> singleDocumentBox(bridges::ImageAnalysisLibrary* engine);
/// Up to 10 boxes, angles turned to degrees and folded.
std::vector<DocumentBox> documentBoxes(bridges::ImageAnalysisLibrary* engine);

/// Captures slot `device` (1..3) into `fileName`. 1 once the file was
/// written (the later steps may fall back to the plain bitmap), 0 for a bad
/// device, a graph that is not paused or running, no frame, or a file that
/// cannot be written.
int OnGetOnePicture(int device, const std::string& fileName, const StillRequest& request);

/// Bytes the memory capture needs: the frame as a BMP file.
long long stillBitmapBytes(int width, int height);

/// Captures slot `device` (2 or 3, anything else 1) as JPEG into `buffer`
/// whose capacity is `*size`; see GetPictureMem.
int GetPictureMemory(int device, unsigned char* buffer, int* size, const StillRequest& request);

}  // namespace zq::sdk
