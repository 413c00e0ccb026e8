#include "app/shell/text_fit.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace zq::app {
namespace {

struct CodePoint {
  char32_t value;
  size_t offset;  // byte offset in the text
};

// Code points with their byte offsets; a stray byte counts as one code point
// of its own, so any text can be measured and broken.
std::vector<CodePoint> decode(std::string_view s) {
  std::vector<CodePoint> out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t len = 1;
    char32_t cp = b;
    if (b >= 0xF0 && b < 0xF8)
      len = 4, cp = b & 0x07;
    else if (b >= 0xE0)
      len = 3, cp = b & 0x0F;
    else if (b >= 0xC0)
      len = 2, cp = b & 0x1F;
    if (len > 1) {
      bool ok = i + len <= s.size();
      for (size_t k = 1; ok && k < len; ++k) {
        const auto c = static_cast<uint8_t>(s[i + k]);
        ok = (c & 0xC0) == 0x80;
        cp = (cp << 6) | (c & 0x3F);
      }
      if (!ok) len = 1, cp = b;
    }
    out.push_back({cp, i});
    i += len;
  }
  return out;
}

// Punctuation that must not begin a line.
bool closing(char32_t c) {
  switch (c) {
    case U',': case U'.': case U';': case U':': case U'!': case U'?': case U')': case U']': case U'%':
    case U'}': case U'，': case U'。': case U'、': case U'；': case U'：': case U'！': case U'？':
    case U'）': case U'】': case U'」': case U'》': case U'”': case U'’':
      return true;
    default:
      return false;
  }
}

// Punctuation that must not end a line.
bool opening(char32_t c) {
  switch (c) {
    case U'(': case U'[': case U'{': case U'（': case U'【': case U'「': case U'《': case U'“': case U'‘':
      return true;
    default:
      return false;
  }
}

// A line may end after these by preference: the text's own pauses.
bool pause(char32_t c) {
  switch (c) {
    case U',': case U';': case U' ': case U'，': case U'、': case U'；': case U'：': case U'。':
      return true;
    default:
      return false;
  }
}

bool narrowWordChar(char32_t c) { return c > U' ' && c < 0x7F; }

// A break between code points a and b: not inside a run of narrow characters
// (a number, "[27%]", a folder name), not before closing or after opening
// punctuation.
bool breakAllowed(char32_t a, char32_t b) {
  if (closing(b) || opening(a)) return false;
  if (narrowWordChar(a) && narrowWordChar(b)) return false;
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

struct Split {
  bool found = false;
  std::string first, second;
};

// The best place to break `text` into two lines at `px`: among the breaks
// where both lines fit, one after a pause if any, then the most even. With
// `mustFit` false, the break with the narrowest wider line.
Split bestSplit(std::string_view text, const std::vector<CodePoint>& cps, int px, int width,
                const TextMetrics& m, bool mustFit) {
  Split best;
  int bestWidest = INT_MAX;
  bool bestAtPause = false;
  for (size_t i = 1; i < cps.size(); ++i) {
    if (!breakAllowed(cps[i - 1].value, cps[i].value)) continue;
    const std::string_view a = trimmed(text.substr(0, cps[i].offset));
    const std::string_view b = trimmed(text.substr(cps[i].offset));
    if (a.empty() || b.empty()) continue;
    const int widest = std::max(m.advance(a, px), m.advance(b, px));
    const bool fitsBoth = widest <= width;
    if (mustFit && !fitsBoth) continue;
    const bool atPause = fitsBoth && pause(cps[i - 1].value);
    const bool better = !best.found || (atPause && !bestAtPause) ||
                        (atPause == bestAtPause && widest < bestWidest);
    if (better) {
      best = {true, std::string(a), std::string(b)};
      bestWidest = widest;
      bestAtPause = atPause;
    }
  }
  return best;
}

}  // namespace

FittedText fitText(std::string_view utf8, const FitRequest& r, const TextMetrics& m) {
  const std::string_view text = trimmed(utf8);
  FittedText out;
  if (text.empty()) {
    out.pixelSize = r.preferredPixels;
    out.fits = true;
    return out;
  }
  const std::vector<CodePoint> cps = decode(text);
  const int smallest = std::max(1, std::min(r.smallestPixels, r.preferredPixels));
  for (int px = r.preferredPixels; px >= smallest; --px) {
    const int spacing = m.lineSpacing(px);
    if (spacing > r.height) continue;
    const int whole = m.advance(text, px);
    if (whole <= r.width) return {px, {std::string(text)}, true};
    // Two lines can hold at most twice the width (plus a little for where
    // the glyphs' sides fall): skip the search when that is short.
    if (r.maxLines >= 2 && 2 * spacing <= r.height && whole <= 2 * r.width + px) {
      Split s = bestSplit(text, cps, px, r.width, m, true);
      if (s.found) return {px, {std::move(s.first), std::move(s.second)}, true};
    }
  }
  // Nothing fits: the smallest size, on two lines where the box allows.
  out.pixelSize = smallest;
  if (r.maxLines >= 2 && 2 * m.lineSpacing(smallest) <= r.height) {
    Split s = bestSplit(text, cps, smallest, r.width, m, false);
    if (s.found) {
      out.lines = {std::move(s.first), std::move(s.second)};
      return out;
    }
  }
  out.lines = {std::string(text)};
  return out;
}

}  // namespace zq::app
