/*
 * Reads an image file with OpenCV and crops the largest centred window with the card photo's
 * proportions. It resizes that window to kPhotoWidth x kPhotoHeight and copies it into a tightly
 * packed BGR buffer. An unreadable or empty image gives nothing.
 */
#include "devices/cardreader/card_photo.h"

#include <cstring>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace zq::cardreader {

std::optional<PhotoPixels> loadCardPhoto(const std::filesystem::path& file) {
  cv::Mat image;
  try {
    image = cv::imread(file.string(), cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
  if (image.empty()) return std::nullopt;
  // Largest centred window of the card photo's proportions.
  const double aspect = static_cast<double>(kPhotoWidth) / kPhotoHeight;
  int w = image.cols, h = image.rows;
  // Example: for a 640 x 480 image, 640/480 is above 102/126, so the width is cut to 480 * 0.8095
  // + 0.5, which gives 389. The window is then 389 x 480, starting at x = 125.
  if (static_cast<double>(w) / h > aspect)
    w = std::max(1, static_cast<int>(h * aspect + 0.5));
  else
    h = std::max(1, static_cast<int>(w / aspect + 0.5));
  cv::Mat window = image(cv::Rect((image.cols - w) / 2, (image.rows - h) / 2, w, h));
  cv::Mat scaled;
  // INTER_AREA is used when shrinking (the window is at least 102 wide) and INTER_LINEAR when
  // enlarging.
  cv::resize(window, scaled, cv::Size(kPhotoWidth, kPhotoHeight), 0, 0,
             w >= kPhotoWidth ? cv::INTER_AREA : cv::INTER_LINEAR);
  PhotoPixels photo;
  photo.bgr.resize(static_cast<size_t>(kPhotoWidth * kPhotoHeight * 3));
  // Copying each row through ptr(y) leaves the buffer with rows back to back, whatever the Mat's
  // row stride is.
  for (int y = 0; y < kPhotoHeight; ++y)
    std::memcpy(photo.bgr.data() + static_cast<size_t>(y) * kPhotoWidth * 3, scaled.ptr(y),
                static_cast<size_t>(kPhotoWidth) * 3);
  return photo;
}

}  // namespace zq::cardreader
