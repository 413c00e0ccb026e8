// Fitting a text into a box: the largest font size, from a preferred size
// down to a smallest one, at which the text fits on one line or, where the
// box is tall enough, on two lines broken at a sensible place (after a comma
// by preference, never inside a number or before closing punctuation).
// Plain C++: the caller measures with its toolkit's font metrics.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zq::app {

/// Text measurement at a font pixel size (the font's face and weight are the
/// caller's).
class TextMetrics {
 public:
  virtual ~TextMetrics() = default;
  /// Width in pixels of a UTF-8 text drawn on one line.
  virtual int advance(std::string_view utf8, int pixelSize) const = 0;
  /// Distance in pixels from one line's top to the next.
  virtual int lineSpacing(int pixelSize) const = 0;
};

struct FitRequest {
  int width = 0, height = 0;  // the box in pixels
  int preferredPixels = 12;   // tried first
  int smallestPixels = 8;     // never smaller
  int maxLines = 2;           // 1: shrink only
};

struct FittedText {
  int pixelSize = 0;
  std::vector<std::string> lines;  // UTF-8, one or two
  bool fits = false;               // false: even the smallest size overflows
};

/// The largest size at which `utf8` fits the box. When nothing fits, the
/// smallest size with the best break (the caller clips).
FittedText fitText(std::string_view utf8, const FitRequest& request, const TextMetrics& metrics);

}  // namespace zq::app
