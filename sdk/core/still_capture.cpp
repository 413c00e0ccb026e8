#include "sdk/core/still_capture.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>

#include <opencv2/core.hpp>

#include "sdk/bridges/image_analysis_library.h"
#include "sdk/core/caller_files.h"
#include "sdk/core/error_report.h"
#include "sdk/core/pdf_writer.h"
#include "sdk/core/sdk_state.h"
#include "sdk/imaging/deskew.h"
#include "sdk/imaging/enhancement.h"
#include "sdk/imaging/image.h"
#include "sdk/imaging/mat_conversion.h"

namespace zq::sdk {

using imaging::ConversionMode;
using imaging::Image;

namespace {

constexpr int kBinarizeBlock = 101;
constexpr int kBinarizeOffset = 25;
constexpr int kMaxBoxes = 10;

void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The 54-byte header of the frame written as an uncompressed 24-bit BMP.
void bitmapHeader(uint8_t* h, int width, int height, size_t frameBytes) {
  std::memset(h, 0, 54);
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, uint32_t(frameBytes + 54));
  put32(h + 10, 54);
  put32(h + 14, 40);
  put32(h + 18, uint32_t(width));
  put32(h + 22, uint32_t(height));
  put16(h + 26, 1);
  put16(h + 28, 24);
}

size_t frameStride(int width) { return (size_t(width) * 3 + 3) & ~size_t(3); }

// Copies the clean frame straight into a 24-bit image (the frame's rows are
// already the image's layout), under the frame lock. False while no whole
// frame has arrived.
bool grabFrame(CSampleGrabberCB& cb, Image& image) {
  std::lock_guard lock(cb.frameLock);
  const int width = cb.frameWidth, height = cb.frameHeight;
  const size_t stride = frameStride(width);
  if (width <= 0 || height <= 0 || cb.bufferSize <= 0 ||
      size_t(cb.bufferSize) < stride * size_t(height) || cb.cleanFrame.size() < stride * size_t(height))
    return false;
  if (!image.Create(width, height, 24, imaging::kTypeBmp)) return false;
  for (int y = 0; y < height; ++y)
    std::memcpy(image.GetBits(y), cb.cleanFrame.data() + stride * size_t(y), stride);
  return true;
}

// The picture a capture works on. Kept per thread between captures, so a
// capture of a frame the size of the last one reuses its memory instead of
// having the system map (and fault in) a fresh frame-sized block each time.
Image& captureImage() {
  thread_local Image image;
  return image;
}

// The frame as an uncompressed 24-bit BMP file, written into `out`, which
// holds stillBitmapBytes of the image.
void writeBitmap(const Image& frame, uint8_t* out) {
  const size_t stride = frameStride(frame.GetWidth());
  bitmapHeader(out, frame.GetWidth(), frame.GetHeight(), stride * size_t(frame.GetHeight()));
  for (int y = 0; y < frame.GetHeight(); ++y)
    std::memcpy(out + 54 + stride * size_t(y), frame.GetBits(y), stride);
}

void turnLeft(Image& image, int times) {
  for (int i = 0; i < times; ++i) image.RotateLeft();
}

// Preview rotation code: 1 left, 2 right, 3 half turn (two quarter turns left).
void applyPreviewRotation(Image& image, int code) {
  if (code == 3) turnLeft(image, 2);
  else if (code == 1) turnLeft(image, 1);
  else if (code == 2) image.RotateRight();
}

// The caller's rotation: 1 left, 2 right, 3 half turn.
void applyCallerRotation(Image& image, int rotation) {
  if (rotation == 1) turnLeft(image, 1);
  else if (rotation == 2) image.RotateRight();
  else if (rotation == 3) turnLeft(image, 2);
}

void reportCropFailure(const char* text) { reportError(text); }

// Illumination flattening then contrast and brightness, on the stored rows.
// Any failure abandons the step and leaves the image as it was.
void applyEnhancement(Image& image, const StillRequest& r) {
  if (!r.enhancement()) return;
  try {
    cv::Mat mat = imaging::CxImageToIpl(image, ConversionMode::kRawRows);
    if (mat.empty()) return;
    imaging::WhitenBackground(mat, r.whitenLevel);
    imaging::AdjustContrastBrightness(mat, double(r.contrast), double(r.brightness));
    imaging::IplToCxImage(mat, image, ConversionMode::kRawRows);
  } catch (const cv::Exception&) {
  }
}

// Black and white by adaptive threshold. Stored rows in and out keep the
// picture's orientation; the result is an 8-bit grey image of 0 and 255
// when `grey`, else a 24-bit one.
void applyBlackAndWhite(Image& image, bool grey) {
  try {
    cv::Mat mat = imaging::CxImageToIpl(image, ConversionMode::kRawRows);
    if (mat.empty()) return;
    cv::Mat binary = imaging::AdaptiveBinarize(mat, kBinarizeBlock, kBinarizeOffset);
    if (binary.empty()) return;
    Image result;
    if (!imaging::IplToCxImage(binary, result, ConversionMode::kRawRows)) return;
    if (grey) result.GrayScale();
    result.SetJpegQualityF(image.GetJpegQualityF());
    result.SetXDPI(image.GetXDPI());
    result.SetYDPI(image.GetYDPI());
    image = std::move(result);
  } catch (const cv::Exception&) {
  }
}

// Format settings of the first save; every file of the capture is written
// with them.
struct SaveSettings {
  float quality = Image::kDefaultJpegQuality;
  uint32_t tiffOption = 0;
  bool oneStrip = false;
  int xDpi = Image::kDefaultDpi, yDpi = Image::kDefaultDpi;
  int bpp = 24;
  bool grey = false;
};

SaveSettings applyFormatSettings(Image& image, int type, const StillRequest& r) {
  SaveSettings s;
  if (type == imaging::kTypeJpg || type == kTypePdf) {
    if (!image.IsGrayScale()) image.IncreaseBpp(24);
    image.SetTransIndex(-1);
    image.SetJpegQualityF(float(r.quality));
  } else if (type == imaging::kTypeTif) {
    if (!image.IsGrayScale() && r.colourMode != 0 && r.colourMode != 1) {
      image.IncreaseBpp(24);
      image.SetJpegQualityF(float(r.quality));
      image.SetCodecOption(imaging::kTiffJpeg, imaging::kTypeTif);
    } else if (r.colourMode == 1) {
      image.SetJpegQualityF(float(r.quality));
      image.SetCodecOption(imaging::kTiffJpeg, imaging::kTypeTif);
    } else if (r.colourMode == 0) {
      image.DecreaseBpp(1, true);
      image.SetCodecOption(imaging::kTiffCcittG4, imaging::kTypeTif);
    }
    image.SetTransIndex(-1);
    image.SetRowStripSize(image.GetHeight());
    s.oneStrip = true;
  }
  image.SetXDPI(r.resolution);
  image.SetYDPI(r.resolution);
  s.quality = image.GetJpegQualityF();
  s.tiffOption = image.GetCodecOption(imaging::kTypeTif);
  s.xDpi = image.GetXDPI();
  s.yDpi = image.GetYDPI();
  s.bpp = image.GetBpp();
  s.grey = image.IsGrayScale();
  return s;
}

// Puts the first save's settings (and its colour depth, for a picture that
// went through OpenCV in colour) on an image about to be saved.
void carrySettings(Image& image, const SaveSettings& s) {
  if (s.bpp == 1 && image.GetBpp() != 1) image.DecreaseBpp(1, true);
  else if (s.grey && !image.IsGrayScale()) image.GrayScale();
  image.SetJpegQualityF(s.quality);
  image.SetCodecOption(s.tiffOption, imaging::kTypeTif);
  image.SetTransIndex(-1);
  image.SetRowStripSize(s.oneStrip ? image.GetHeight() : 0);
  image.SetXDPI(s.xDpi);
  image.SetYDPI(s.yDpi);
}

// Cuts a document box out of the image (top rows first); empty when the box
// gives no picture.
cv::Mat cutBox(const Image& image, const DocumentBox& box, int margin) {
  cv::Mat full = imaging::CxImageToIpl(image, ConversionMode::kPixelByPixel);
  if (full.empty()) return {};
  return imaging::CropDeskew(full, box.corners, box.degrees, margin, &reportCropFailure);
}

// Encoded bytes of the image in `type` (a PDF page is a JPEG); empty when
// the type has no encoder.
std::vector<uint8_t> encode(const Image& image, int type) {
  std::vector<uint8_t> out;
  if (!image.Encode(out, type == kTypePdf ? int(imaging::kTypeJpg) : type)) out.clear();
  return out;
}

bool writeEncoded(const std::string& path, int type, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  if (type != kTypePdf) return writeCallerFile(path, bytes, ec);
  PdfWriter pdf;
  return pdf.addJpegPage(std::span<const uint8_t>(bytes)) && pdf.saveAs(path, ec);
}

struct SlotView {
  CCaptureDevice* slot = nullptr;
  int rotationCode = 0;
  int cropMode = 0;
  int modeParameter = 0;
  int preset[4] = {};
  bridges::ImageAnalysisLibrary* engine = nullptr;
};

SlotView viewOf(CCaptureDevice* slot) {
  SlotView v;
  v.slot = slot;
  auto& cb = slot->grabberCallback;
  v.rotationCode = cb.rotationCode();
  v.cropMode = cb.cropMode;
  v.modeParameter = cb.modeParameter;
  for (int i = 0; i < 4; ++i) v.preset[i] = cb.presetRegion[i];
  v.engine = cb.analysisLibrary();
  return v;
}

}  // namespace

int FormatFromName(const std::string& name) {
  auto endsWith = [&](const char* ending) {
    const size_t n = std::strlen(ending);
    if (name.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ending[i])
        return false;
    return true;
  };
  static const struct {
    const char* endings[3];
    int type;
  } table[] = {
      {{"pdf"}, kTypePdf},
      {{"wbmp"}, imaging::kTypeWbmp},
      {{"bmp"}, imaging::kTypeBmp},
      {{"gif"}, imaging::kTypeGif},
      {{"jpg", "jpeg"}, imaging::kTypeJpg},
      {{"png"}, imaging::kTypePng},
      {{"mng", "jng"}, imaging::kTypeMng},
      {{"ico"}, imaging::kTypeIco},
      {{"tif", "tiff"}, imaging::kTypeTif},
      {{"tga"}, imaging::kTypeTga},
      {{"pcx"}, imaging::kTypePcx},
      {{"wmf", "emf"}, imaging::kTypeWmf},
      {{"j2k", "jp2"}, imaging::kTypeJp2},
      {{"j2c", "jpc"}, imaging::kTypeJpc},
      {{"pgx"}, imaging::kTypePgx},
      {{"pnm", "pgm", "ppm"}, imaging::kTypePnm},
      {{"ras"}, imaging::kTypeRas},
  };
  for (const auto& row : table)
    for (const char* ending : row.endings)
      if (ending && endsWith(ending)) return row.type;
  return imaging::kTypeUnknown;
}

std::string cropFileName(const std::string& name, int index) {
  const size_t dot = name.rfind('.');
  const std::string suffix = "_" + std::to_string(index);
  if (dot == std::string::npos) return suffix + name;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

Rect presetRectangle(int rotationCode, int W, int H, const int p[4]) {
  switch (rotationCode) {
    case 1: return {H - p[3], W - p[0], H - p[2], W - p[1]};
    case 2: return {p[2], p[0], p[3], p[1]};
    case 3: return {W - p[0], p[3], W - p[1], p[2]};
    default: return {p[0], H - p[3], p[1], H - p[2]};
  }
}

std::optional<DocumentBox> singleDocumentBox(bridges::ImageAnalysisLibrary* engine) {
  if (!engine || !engine->DIImageGetPoint) return std::nullopt;
  int c[8] = {};
  double angle = 0;
  engine->DIImageGetPoint(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &angle);
  if (std::any_of(std::begin(c), std::end(c), [](int v) { return v == 0; })) return std::nullopt;
  DocumentBox box;
  for (int k = 0; k < 4; ++k) box.corners[size_t(k)] = cv::Point(c[2 * k], c[2 * k + 1]);
  box.degrees = angle;
  return box;
}

std::vector<DocumentBox> documentBoxes(bridges::ImageAnalysisLibrary* engine) {
  std::vector<DocumentBox> boxes;
  if (!engine || !engine->DIImageGetPointMultiBox) return boxes;
  int x[4 * kMaxBoxes] = {}, y[4 * kMaxBoxes] = {};
  double angle[kMaxBoxes] = {};
  const int n = std::min(engine->DIImageGetPointMultiBox(x, y, angle, kMaxBoxes), kMaxBoxes);
  for (int i = 0; i < n; ++i) {
    DocumentBox box;
    for (int k = 0; k < 4; ++k) box.corners[size_t(k)] = cv::Point(x[4 * i + k], y[4 * i + k]);
    box.degrees = imaging::MultiBoxAngleDegrees(angle[i]);
    boxes.push_back(box);
  }
  return boxes;
}

long long stillBitmapBytes(int width, int height) {
  return 54 + (long long)frameStride(width) * height;
}

int OnGetOnePicture(int device, const std::string& fileName, const StillRequest& r) {
  CCaptureDevice* slot = SdkState::instance().slot(device);
  if (!slot || slot->GetGraphState() < 1) return 0;
  Image& image = captureImage();
  if (!grabFrame(slot->grabberCallback, image)) return 0;
  const int frameWidth = image.GetWidth(), frameHeight = image.GetHeight();
  const SlotView view = viewOf(slot);
  const int type = FormatFromName(fileName);

  // The plain bitmap of the frame, for an unknown ending and for a format
  // whose writer may refuse the picture (none for WMF/EMF; size limits of
  // the long-tail formats). The reference codecs (JPEG, PNG, TIFF, BMP) do
  // not refuse a picture; should one fail all the same, the finished
  // picture is kept as a bitmap.
  const bool referenceCodec = type == imaging::kTypeJpg || type == kTypePdf ||
                              type == imaging::kTypePng || type == imaging::kTypeTif ||
                              type == imaging::kTypeBmp;
  std::vector<uint8_t> bitmap;
  if (!referenceCodec) {
    bitmap.resize(size_t(stillBitmapBytes(frameWidth, frameHeight)));
    writeBitmap(image, bitmap.data());
  }
  auto writeBitmapFile = [&] {
    std::error_code ec;
    if (bitmap.empty()) {
      std::vector<uint8_t> finished;
      return image.Encode(finished, imaging::kTypeBmp) && writeCallerFile(fileName, finished, ec);
    }
    return writeCallerFile(fileName, bitmap, ec);
  };
  if (type == imaging::kTypeUnknown) return writeBitmapFile() ? 1 : 0;

  applyPreviewRotation(image, view.rotationCode);
  applyEnhancement(image, r);
  if (r.colourMode == 0) applyBlackAndWhite(image, true);
  const SaveSettings settings = applyFormatSettings(image, type, r);

  std::vector<cv::Mat> crops;
  try {
    if (view.cropMode == 5 || view.cropMode == 6) {
      for (const DocumentBox& box : documentBoxes(view.engine)) {
        cv::Mat cut = cutBox(image, box, view.cropMode == 5 ? -3 : 0);
        crops.push_back(std::move(cut));  // an empty cut keeps its number, writes no file
      }
    } else if (view.cropMode == 3 || view.cropMode == 4) {
      if (auto box = singleDocumentBox(view.engine)) {
        cv::Mat cut = cutBox(image, *box, -3);
        if (!cut.empty()) imaging::IplToCxImage(cut, image, ConversionMode::kPixelByPixel);
      }
    } else if (view.cropMode == 1 || view.cropMode == 2) {
      const Rect rect = presetRectangle(view.rotationCode, frameWidth, frameHeight, view.preset);
      image.Crop(rect.left, rect.top, rect.right, rect.bottom);
    }
  } catch (const cv::Exception&) {
  }

  applyCallerRotation(image, r.rotation);
  if (r.colourMode == 1) image.GrayScale();
  carrySettings(image, settings);
  std::vector<uint8_t> content = encode(image, type);
  // A type without an encoder (WMF/EMF) leaves the file the plain bitmap.
  const bool written = content.empty() ? writeBitmapFile() : writeEncoded(fileName, type, content);
  if (!written) return 0;

  // Crop files: neither the preview rotation again nor the caller's rotation.
  for (size_t i = 0; i < crops.size(); ++i) {
    if (crops[i].empty()) continue;
    Image crop;
    if (!imaging::IplToCxImage(crops[i], crop, ConversionMode::kPixelByPixel)) continue;
    if (r.colourMode == 1) crop.GrayScale();
    carrySettings(crop, settings);
    const std::vector<uint8_t> bytes = encode(crop, type);
    if (!bytes.empty()) writeEncoded(cropFileName(fileName, int(i)), type, bytes);
  }
  return 1;
}

int GetPictureMemory(int device, unsigned char* buffer, int* size, const StillRequest& r) {
  if (!size || !buffer) return 0;
  const long long capacity = *size;
  CCaptureDevice* slot = SdkState::instance().slot(device == 2 || device == 3 ? device : 1);
  Image& image = captureImage();
  if (!grabFrame(slot->grabberCallback, image)) return 0;
  const int frameWidth = image.GetWidth(), frameHeight = image.GetHeight();
  const long long needed = stillBitmapBytes(frameWidth, frameHeight);
  // Nothing is written into a buffer that cannot hold the bitmap.
  if (capacity < needed) {
    reportError("GetPictureMem: the buffer holds " + std::to_string(capacity) + " bytes, " +
                std::to_string(needed) + " are needed");
    return 0;
  }
  std::memset(buffer + needed, 0, size_t(capacity - needed));
  writeBitmap(image, buffer);
  *size = int(needed);
  if (slot->GetGraphState() < 1) return 0;

  const SlotView view = viewOf(slot);
  applyPreviewRotation(image, view.rotationCode);
  try {
    std::optional<DocumentBox> box;
    if (view.modeParameter == 1 && (view.cropMode == 5 || view.cropMode == 6)) {
      auto boxes = documentBoxes(view.engine);
      if (!boxes.empty()) box = boxes.front();
    } else if (view.cropMode == 3 || view.cropMode == 4) {
      box = singleDocumentBox(view.engine);
    } else if (view.cropMode == 1 || view.cropMode == 2) {
      const Rect rect = presetRectangle(view.rotationCode, frameWidth, frameHeight, view.preset);
      image.Crop(rect.left, rect.top, rect.right, rect.bottom);
    }
    if (box) {
      cv::Mat cut = cutBox(image, *box, view.cropMode == 6 ? 0 : -3);
      if (!cut.empty()) imaging::IplToCxImage(cut, image, ConversionMode::kPixelByPixel);
    }
  } catch (const cv::Exception&) {
  }
  applyCallerRotation(image, r.rotation);
  applyEnhancement(image, r);
  if (r.colourMode == 0) applyBlackAndWhite(image, false);
  image.SetXDPI(r.resolution);
  image.SetYDPI(r.resolution);
  if (r.colourMode == 1) image.GrayScale();
  if (!image.IsGrayScale()) image.IncreaseBpp(24);
  image.SetTransIndex(-1);
  image.SetJpegQualityF(float(r.quality));
  std::vector<uint8_t> jpeg;
  // A JPEG that does not fit leaves the bitmap, as a failed encoding does.
  if (image.Encode(jpeg, imaging::kTypeJpg) && !jpeg.empty() && (long long)jpeg.size() <= capacity) {
    std::memcpy(buffer, jpeg.data(), jpeg.size());
    *size = int(jpeg.size());
  }
  return 1;
}

}  // namespace zq::sdk
