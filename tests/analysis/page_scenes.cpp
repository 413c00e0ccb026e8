/*
 * Renders reproducible photographs of a printed page lying on a desk, with the page's true
 * corners, for testing code that finds those corners. renderPageScene seeds one mt19937 and builds
 * the picture in layers: a desk texture, sometimes a pen, a page pasted through a homography, a
 * hand over one page edge with its shadow, uneven light with a soft shadow, then lens blur and
 * sensor noise. Every random value, including the seeds of the OpenCV noise generators, comes from
 * that one generator in a fixed order, so one seed always yields the same scene, and adding or
 * removing a draw changes every later layer. cornerErrorFraction then scores found corners against
 * the recorded ones.
 */
#include "tests/analysis/page_scenes.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace zq::analysis::testing {
namespace {

using Rng = std::mt19937;

// Maps the raw draw into [lo, hi): dividing by the range plus one keeps the fraction below 1, so
// pick(rng, n) truncates to 0..n-1.
double uniform(Rng& rng, double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(rng() - Rng::min()) / (static_cast<double>(Rng::max() - Rng::min()) + 1.0)); }
int pick(Rng& rng, int n) { return static_cast<int>(uniform(rng, 0, n)); }
// Moves each of the first three channels independently by up to ±by and clamps it to 0..255; a
// fourth channel is left as given.
cv::Scalar jitter(Rng& rng, cv::Scalar c, double by) {
  for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + uniform(rng, -by, by), 0.0, 255.0);
  return c;
}

// Grain, stripes and speckle are drawn at a quarter of the size and enlarged,
// which keeps a scene cheap; sensor noise comes later at full size.
cv::Mat lowResCanvas(cv::Size size) { return cv::Mat(cv::Size((size.width + 3) / 4, (size.height + 3) / 4), CV_8UC3); }

// Rings run along v, the coordinate across a random angle a, bent by two slow sines of u. The
// factor f spans 0.78 to 1.08, so a bright base can exceed 255 and is clipped by saturate_cast.
// The texture stays at quarter size; desk enlarges it.
cv::Mat wood(cv::Size size, cv::Vec3d base, Rng& rng) {
  cv::Mat low = lowResCanvas(size);
  const double a = uniform(rng, 0, CV_PI), ca = std::cos(a), sa = std::sin(a);
  const double freq = uniform(rng, 0.15, 0.35), wobble = uniform(rng, 2, 6), phase = uniform(rng, 0, 6.28);
  const double fine = uniform(rng, 1.2, 2.0);
  for (int y = 0; y < low.rows; ++y) {
    auto* row = low.ptr<cv::Vec3b>(y);
    for (int x = 0; x < low.cols; ++x) {
      const double u = x * ca + y * sa, v = -x * sa + y * ca;
      const double w = v + wobble * std::sin(0.03 * u + phase) + 2 * std::sin(0.011 * u + 0.7 * phase);
      const double grain = 0.5 + 0.5 * std::sin(freq * w);
      const double streak = 0.5 + 0.5 * std::sin(fine * w + 3 * std::sin(0.05 * u));
      const double f = 0.78 + 0.22 * grain * grain + 0.08 * streak;
      for (int k = 0; k < 3; ++k) row[x][k] = cv::saturate_cast<uint8_t>(base[k] * f);
    }
  }
  return low;
}

// Speckle is Gaussian with standard deviation `speckle`, added in signed 16-bit so values below 0
// or above 255 survive the sum and only saturate on the final conversion back to 8-bit.
cv::Mat plain(cv::Size size, cv::Scalar base, double speckle, Rng& rng) {
  cv::Mat low = lowResCanvas(size);
  low.setTo(base);
  // The OpenCV generator is seeded from the scene's generator, so the speckle repeats for the same
  // seed.
  cv::RNG cvRng(rng());
  cv::Mat grain(low.size(), CV_16SC3);
  cvRng.fill(grain, cv::RNG::NORMAL, 0, speckle);
  cv::Mat out;
  low.convertTo(out, CV_16SC3);
  out += grain;
  out.convertTo(low, CV_8UC3);
  return low;
}

// A green mat with a square grid of light lines, spaced about a 12th to a 22nd of the width but
// never closer than 6 quarter-size pixels, that is 24 pixels after enlargement; the grid starts at
// a random offset below one step.
cv::Mat cuttingMat(cv::Size size, Rng& rng) {
  cv::Mat low = lowResCanvas(size);
  low.setTo(jitter(rng, cv::Scalar(55, 105, 40), 15));
  const cv::Scalar line = jitter(rng, cv::Scalar(170, 200, 160), 15);
  const int step = std::max(6, static_cast<int>(low.cols / uniform(rng, 12, 22)));
  const int ox = pick(rng, step), oy = pick(rng, step);
  for (int i = 0; ox + i * step < low.cols; ++i)
    cv::line(low, {ox + i * step, 0}, {ox + i * step, low.rows}, line, 1, cv::LINE_AA);
  for (int i = 0; oy + i * step < low.rows; ++i)
    cv::line(low, {0, oy + i * step}, {low.cols, oy + i * step}, line, 1, cv::LINE_AA);
  return low;
}

// Stripes of three jittered colours are drawn across x, then across y. Each pass blends 45% of the
// current cloth with 55% of the striped copy, and the copy is refreshed afterwards, so the second
// pass's stripes lie over the first pass's crossings.
cv::Mat plaid(cv::Size size, Rng& rng) {
  cv::Mat low = lowResCanvas(size);
  const cv::Scalar base = jitter(rng, cv::Scalar(60, 50, 130), 40);
  low.setTo(base);
  const cv::Scalar colours[] = {jitter(rng, cv::Scalar(40, 30, 60), 20), jitter(rng, cv::Scalar(90, 120, 150), 30),
                                jitter(rng, cv::Scalar(120, 90, 60), 30)};
  cv::Mat stripes = low.clone();
  for (int axis = 0; axis < 2; ++axis) {
    const int extent = axis == 0 ? low.cols : low.rows;
    // Stripes start within the first 20 pixels, are 2 to 9 wide, and each next one begins 12 to 41
    // pixels after the previous start.
    for (int p = pick(rng, 20); p < extent; p += 12 + pick(rng, 30)) {
      const int width = 2 + pick(rng, 8);
      const cv::Rect r = axis == 0 ? cv::Rect(p, 0, width, low.rows) : cv::Rect(0, p, low.cols, width);
      cv::rectangle(stripes, r, colours[pick(rng, 3)], cv::FILLED);
    }
    cv::addWeighted(low, 0.45, stripes, 0.55, 0, low);
    stripes = low.clone();
  }
  return low;
}

// Each kind draws from the generator in its own amount, which is why the rest of the scene differs
// between desks of the same seed.
cv::Mat desk(cv::Size size, DeskKind kind, Rng& rng) {
  cv::Mat low;
  switch (kind) {
    case DeskKind::kLightWood:
      low = wood(size, cv::Vec3d(uniform(rng, 90, 120), uniform(rng, 140, 170), uniform(rng, 175, 205)), rng);
      break;
    case DeskKind::kDarkWood:
      low = wood(size, cv::Vec3d(uniform(rng, 25, 40), uniform(rng, 40, 60), uniform(rng, 65, 95)), rng);
      break;
    case DeskKind::kDarkMat:
      low = plain(size, jitter(rng, cv::Scalar(40, 38, 36), 14), 4, rng);
      break;
    case DeskKind::kGreyLaminate:
      low = plain(size, cv::Scalar::all(uniform(rng, 110, 150)), 9, rng);
      break;
    case DeskKind::kCuttingMat:
      low = cuttingMat(size, rng);
      break;
    case DeskKind::kPlaidCloth:
      low = plaid(size, rng);
      break;
    case DeskKind::kSpeckledStone: {
      low = plain(size, jitter(rng, cv::Scalar(95, 105, 115), 20), 6, rng);
      // One spot for every 12 pixels of the quarter-size canvas; each spot is a grey, dark (20 to
      // 60) or light (150 to 200) with equal odds, and may land on an earlier spot.
      const int spots = low.total() / 12;
      for (int i = 0; i < spots; ++i) {
        const double shade = uniform(rng, 0, 1) < 0.5 ? uniform(rng, 20, 60) : uniform(rng, 150, 200);
        low.at<cv::Vec3b>(pick(rng, low.rows), pick(rng, low.cols)) = cv::Vec3b::all(static_cast<uint8_t>(shade));
      }
      break;
    }
    case DeskKind::kCount:
      break;
  }
  cv::Mat out;
  // lowResCanvas rounds up, so this stretches the canvas to exactly the requested size.
  cv::resize(low, out, size, 0, 0, cv::INTER_LINEAR);
  return out;
}

// Between 2 and 9 lowercase letters.
std::string randomWord(Rng& rng) {
  std::string w;
  const int n = 2 + pick(rng, 8);
  for (int i = 0; i < n; ++i) w += static_cast<char>('a' + pick(rng, 26));
  return w;
}

// A little landscape photograph: sky, hills, a sun, a house; softened as print is.
void drawPhoto(cv::Mat& page, cv::Rect r, Rng& rng) {
  // A view into the page, so everything drawn here lands on the page itself.
  cv::Mat photo = page(r);
  const cv::Scalar skyTop = jitter(rng, cv::Scalar(200, 150, 90), 30), skyLow = jitter(rng, cv::Scalar(235, 210, 180), 20);
  for (int y = 0; y < photo.rows; ++y) {
    const double t = static_cast<double>(y) / photo.rows;
    // Row y blends the two sky colours by y / rows, from skyTop at the top to nearly skyLow at the
    // bottom.
    photo.row(y).setTo(skyTop * (1 - t) + skyLow * t);
  }
  cv::circle(photo, {static_cast<int>(photo.cols * uniform(rng, 0.1, 0.9)), photo.rows / 5}, photo.rows / 9,
             cv::Scalar(120, 220, 250), cv::FILLED, cv::LINE_AA);
  for (int h = 0; h < 3; ++h) {
    std::vector<cv::Point> hill;
    // Three hills with crests near 45%, 60% and 75% of the height, each drawn over the last; the
    // outline is sampled every 16th of the width, at least every pixel, and closed through the
    // bottom corners.
    const int base = static_cast<int>(photo.rows * (0.45 + 0.15 * h));
    for (int x = 0; x <= photo.cols; x += std::max(1, photo.cols / 16))
      hill.emplace_back(x, base + static_cast<int>(photo.rows * 0.08 * std::sin(0.02 * x + h + uniform(rng, 0, 0.4))));
    hill.emplace_back(photo.cols, photo.rows);
    hill.emplace_back(0, photo.rows);
    cv::fillPoly(photo, std::vector<std::vector<cv::Point>>{hill}, jitter(rng, cv::Scalar(40, 110 - 25 * h, 50 + 10 * h), 25),
                 cv::LINE_AA);
  }
  const cv::Rect house(static_cast<int>(photo.cols * uniform(rng, 0.2, 0.6)), static_cast<int>(photo.rows * 0.55),
                       photo.cols / 6, photo.rows / 6);
  cv::rectangle(photo, house, jitter(rng, cv::Scalar(60, 80, 170), 30), cv::FILLED);
  // The softening grows with width but keeps a floor: a 500-pixel photo gets sigma 2, one of 100
  // pixels gets 0.8.
  cv::GaussianBlur(photo, photo, cv::Size(0, 0), std::max(0.8, photo.cols / 250.0));
}

// A printed page: a heading, paragraphs of words, a photo block and sometimes a
// ruled table; light paper with a faint tint.
cv::Mat renderPage(cv::Size size, Rng& rng) {
  const double paper = uniform(rng, 225, 250);
  cv::Mat page(size, CV_8UC3, jitter(rng, cv::Scalar::all(paper), 6));
  const int margin = static_cast<int>(size.width * uniform(rng, 0.07, 0.12));
  const double lineHeight = size.height / uniform(rng, 45, 70);
  // Hershey simplex glyphs are about 22 pixels tall per unit of scale; dividing by 40 leaves room
  // for the gap between lines.
  const double scale = lineHeight / 40.0;  // Hershey simplex: about 22 px tall per unit, plus spacing
  const cv::Scalar ink = jitter(rng, cv::Scalar::all(35), 15);
  const int thickness = std::max(1, static_cast<int>(std::lround(scale * 1.6)));
  // Lays random words on baseline y from the left margin, each followed by a gap of 0.6 of its
  // text height, and stops before the first word whose right end would pass `right`, so a line may
  // hold no words at all.
  auto textLine = [&](int y, int right, double fontScale, int weight) {
    int x = margin;
    while (true) {
      const std::string w = randomWord(rng);
      int base = 0;
      const cv::Size ts = cv::getTextSize(w, cv::FONT_HERSHEY_SIMPLEX, fontScale, weight, &base);
      if (x + ts.width > right) break;
      cv::putText(page, w, {x, y}, cv::FONT_HERSHEY_SIMPLEX, fontScale, ink, weight, cv::LINE_AA);
      x += ts.width + static_cast<int>(ts.height * 0.6);
    }
  };
  // The heading sits two lines below the top margin and may reach one margin short of the text's
  // right edge.
  int y = margin + static_cast<int>(lineHeight * 2);
  textLine(y, size.width - margin * 2, scale * 2.2, thickness * 2);  // heading
  y += static_cast<int>(lineHeight * 2.5);
  // Photo block: beside the text at the top, or across the page lower down.
  const bool wide = uniform(rng, 0, 1) < 0.5;
  cv::Rect photo;
  if (wide) {
    const int top = static_cast<int>(size.height * uniform(rng, 0.35, 0.55));
    photo = cv::Rect(margin, top, size.width - 2 * margin, static_cast<int>(size.height * uniform(rng, 0.18, 0.28)));
  } else {
    const int w = static_cast<int>((size.width - 2 * margin) * uniform(rng, 0.35, 0.5));
    // A narrow photo is 35% to 50% of the text column wide, flush with the right margin and
    // starting at the first body line.
    photo = cv::Rect(size.width - margin - w, y, w, static_cast<int>(w * uniform(rng, 0.7, 1.0)));
  }
  drawPhoto(page, photo, rng);
  const bool table = uniform(rng, 0, 1) < 0.4;
  const int tableTop = static_cast<int>(size.height * 0.72);
  for (; y < size.height - margin; y += static_cast<int>(lineHeight * 1.6)) {
    // When a line's band overlaps the photo's rows, a wide photo takes the whole line and the line
    // is skipped, while a narrow one shortens the line to half a margin before the photo.
    if (y + lineHeight > photo.y && y - lineHeight * 1.5 < photo.br().y) {
      if (wide) continue;
      textLine(y, photo.x - margin / 2, scale, thickness);
      continue;
    }
    // With a table, body text stops once below 72% of the height; the table fills the space from
    // there to the bottom margin with 4 to 6 rows and 3 or 4 columns.
    if (table && y > tableTop) break;
    if (uniform(rng, 0, 1) < 0.1) continue;  // paragraph break
    textLine(y, size.width - margin, scale, thickness);
  }
  if (table) {
    const int bottom = size.height - margin, left = margin, right = size.width - margin;
    const int rows = 4 + pick(rng, 3), cols = 3 + pick(rng, 2);
    for (int r = 0; r <= rows; ++r) {
      const int ry = tableTop + (bottom - tableTop) * r / rows;
      cv::line(page, {left, ry}, {right, ry}, ink, thickness, cv::LINE_AA);
    }
    for (int c = 0; c <= cols; ++c) {
      const int cx = left + (right - left) * c / cols;
      cv::line(page, {cx, tableTop}, {cx, bottom}, ink, thickness, cv::LINE_AA);
    }
  }
  return page;
}

// Pastes `src` into `scene` through the homography `h`, blended by coverage so
// that the outline is anti-aliased as a lens would render it.
void pasteWarped(cv::Mat& scene, const cv::Mat& src, const cv::Matx33d& h) {
  // The outline follows pixel edges, half a pixel outside the centres, so the mapped corners are
  // the page's visible corners rather than its corner pixels.
  std::vector<cv::Point2f> outline = {{-0.5f, -0.5f}, {src.cols - 0.5f, -0.5f}, {src.cols - 0.5f, src.rows - 0.5f},
                                      {-0.5f, src.rows - 0.5f}};
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(outline, mapped, cv::Mat(h));
  // The mapped outline's bounding box grown by one pixel on each side for anti-aliasing, then
  // clipped to the scene.
  const cv::Rect roi = (cv::boundingRect(mapped) + cv::Size(2, 2) - cv::Point(1, 1)) & cv::Rect({}, scene.size());
  // Moves the homography's output to the region's origin so the warp only produces the region.
  const cv::Matx33d shift(1, 0, -roi.x, 0, 1, -roi.y, 0, 0, 1);
  cv::Mat warped, cover;
  cv::warpPerspective(src, warped, cv::Mat(shift * h), roi.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  // Coverage from a 4x supersampled outline.
  cv::Mat big(roi.size() * 4, CV_8UC1, cv::Scalar(0));
  std::vector<cv::Point> poly;
  for (const auto& p : mapped)
    poly.emplace_back(static_cast<int>(std::lround((p.x - roi.x + 0.5) * 4 * 16)), static_cast<int>(std::lround((p.y - roi.y + 0.5) * 4 * 16)));
  cv::fillConvexPoly(big, poly, cv::Scalar(255), cv::LINE_8, 4);
  // Area averaging of each 4 x 4 block gives coverage from 0 to 255: a pixel half inside the
  // outline gets about 128.
  cv::resize(big, cover, roi.size(), 0, 0, cv::INTER_AREA);
  cv::Mat target = scene(roi);
  for (int y = 0; y < roi.height; ++y) {
    const auto* c = cover.ptr<uint8_t>(y);
    const auto* w = warped.ptr<cv::Vec3b>(y);
    auto* t = target.ptr<cv::Vec3b>(y);
    for (int x = 0; x < roi.width; ++x) {
      if (!c[x]) continue;
      const int a = c[x];
      // Integer blend by coverage a, with 127 added so the division by 255 rounds instead of
      // truncating.
      for (int k = 0; k < 3; ++k) t[x][k] = static_cast<uint8_t>((w[x][k] * a + t[x][k] * (255 - a) + 127) / 255);
    }
  }
}

// A hand reaching over the page's edge: palm outside, fingers across the edge.
// Drawn into a coverage mask; the caller shades and shadows it.
void drawHand(cv::Mat& mask, cv::Point2f tip, cv::Point2f inward, double handLength, Rng& rng) {
  // `inward` must be a unit vector; `across` is it turned a quarter-turn. The palm, an ellipse
  // 0.58 of the hand long and 0.4 wide, is centred 0.71 of the hand length behind the tip. Four
  // fingers leave from its front, spaced 0.55 of the palm's half width apart, the outer two 85%
  // long, fanned by up to ±0.1 per step; a thicker thumb leaves from one side towards the tip.
  const cv::Point2f across(-inward.y, inward.x);
  const double fingerLen = handLength * 0.42, palmLen = handLength * 0.58, palmHalf = handLength * 0.2;
  const cv::Point2f palmCentre = tip - inward * static_cast<float>(fingerLen + palmLen * 0.5);
  const double angle = std::atan2(inward.y, inward.x) * 180 / CV_PI;
  cv::ellipse(mask, cv::RotatedRect(palmCentre, cv::Size2f(static_cast<float>(palmLen), static_cast<float>(palmHalf * 2)),
                                    static_cast<float>(angle)),
              cv::Scalar(255), cv::FILLED, cv::LINE_AA);
  const int fingerWidth = std::max(3, static_cast<int>(handLength * 0.085));
  const double spread = uniform(rng, -0.1, 0.1);
  for (int f = 0; f < 4; ++f) {
    const float offset = static_cast<float>((f - 1.5) * palmHalf * 0.55);
    const float length = static_cast<float>(fingerLen * (f == 0 || f == 3 ? 0.85 : 1.0));
    const cv::Point2f base = palmCentre + inward * static_cast<float>(palmLen * 0.4) + across * offset;
    const cv::Point2f dir = inward + across * static_cast<float>(spread * (f - 1.5));
    const cv::Point2f end = base + dir * (length / static_cast<float>(cv::norm(dir)));
    cv::line(mask, base, end, cv::Scalar(255), fingerWidth, cv::LINE_AA);
  }
  const cv::Point2f thumbBase = palmCentre + across * static_cast<float>(palmHalf * 0.8);
  cv::line(mask, thumbBase, thumbBase + (across * 0.8f + inward * 0.6f) * static_cast<float>(fingerLen * 0.8), cv::Scalar(255),
           static_cast<int>(fingerWidth * 1.2), cv::LINE_AA);
}

// Multiplies each pixel by `gain` (1 = unchanged), float per pixel.
void applyGain(cv::Mat& scene, const cv::Mat& gain, const cv::Vec3f& tint) {
  // `gain` is one float per pixel of the same size as the scene and `tint` scales each channel;
  // products above 255 are clipped.
  for (int y = 0; y < scene.rows; ++y) {
    const auto* g = gain.ptr<float>(y);
    auto* p = scene.ptr<cv::Vec3b>(y);
    for (int x = 0; x < scene.cols; ++x)
      for (int k = 0; k < 3; ++k) p[x][k] = cv::saturate_cast<uint8_t>(p[x][k] * g[x] * tint[k]);
  }
}

}  // namespace

// Human-readable names for the desk kinds, used in scene descriptions; any other value reads "?".
const char* deskName(DeskKind kind) {
  switch (kind) {
    case DeskKind::kLightWood: return "light wood";
    case DeskKind::kDarkWood: return "dark wood";
    case DeskKind::kDarkMat: return "dark mat";
    case DeskKind::kGreyLaminate: return "grey laminate";
    case DeskKind::kCuttingMat: return "cutting mat";
    case DeskKind::kPlaidCloth: return "plaid cloth";
    case DeskKind::kSpeckledStone: return "speckled stone";
    case DeskKind::kCount: break;
  }
  return "?";
}

PageScene renderPageScene(uint32_t seed, const PageSceneOptions& options) {
  Rng rng(seed);
  const cv::Size size = options.size;
  PageScene s;
  // The desk comes from the seed rather than the generator, so consecutive seeds step through the
  // kinds in enum order.
  s.desk = static_cast<DeskKind>(seed % static_cast<uint32_t>(DeskKind::kCount));
  s.bgr = desk(size, s.desk, rng);

  // A pen lying about (under the page when they meet).
  if (uniform(rng, 0, 1) < 0.5) {
    const cv::Point2f a(static_cast<float>(uniform(rng, 0, size.width)), static_cast<float>(uniform(rng, 0, size.height)));
    const double t = uniform(rng, 0, CV_PI), len = size.height * uniform(rng, 0.2, 0.35);
    const cv::Point2f b = a + cv::Point2f(static_cast<float>(len * std::cos(t)), static_cast<float>(len * std::sin(t)));
    cv::line(s.bgr, a, b, jitter(rng, cv::Scalar(120, 40, 30), 30), std::max(3, size.height / 90), cv::LINE_AA);
  }

  // The page: A4 or letter, upright or across, turned, then tilted a little
  // (the camera does not look straight down).
  const double aspect = uniform(rng, 0, 1) < 0.7 ? 1.414 : 1.294;
  const bool across = uniform(rng, 0, 1) < 0.25;
  const double turn = uniform(rng, -options.maxTurnDegrees, options.maxTurnDegrees);
  const double rad = std::abs(turn) * CV_PI / 180;
  const double wOverH = across ? aspect : 1 / aspect;
  // A page of height h turned by rad has a bounding box h(cos + r sin) tall and h(r cos + sin)
  // wide, r being width over height; fitH is the largest h fitting 94% of both sides. Upright A4
  // in 640 x 480: 480 * 0.94 = 451 against 601.6 / 0.707 = 851, so fitH is 451 and the page is 248
  // to 415 tall.
  const double fitH = std::min(size.height * 0.94 / (std::cos(rad) + wOverH * std::sin(rad)),
                               size.width * 0.94 / (wOverH * std::cos(rad) + std::sin(rad)));
  const double pageH = fitH * uniform(rng, 0.55, 0.92), pageW = pageH * wOverH;
  const cv::Size pageSize(static_cast<int>(pageW), static_cast<int>(pageH));
  std::array<cv::Point2f, 4> corners;
  const cv::Point2f local[4] = {{-0.5f, -0.5f}, {pageSize.width - 0.5f, -0.5f}, {pageSize.width - 0.5f, pageSize.height - 0.5f},
                                {-0.5f, pageSize.height - 0.5f}};
  // Each corner is moved independently by up to 2.5% of the page height, which gives the slight
  // perspective of a camera not looking straight down.
  const double tilt = pageH * 0.025;
  // The centre is drawn so the turned box plus tilt and a 3% margin fits, then checked corner by
  // corner; after 22 tries the last corners are kept even if one lies outside.
  for (int attempt = 0;; ++attempt) {
    const double extX = (pageW * std::cos(rad) + pageH * std::sin(rad)) / 2 + tilt;
    const double extY = (pageW * std::sin(rad) + pageH * std::cos(rad)) / 2 + tilt;
    const double margin = size.height * 0.03;
    const cv::Point2d centre(uniform(rng, extX + margin, size.width - extX - margin), uniform(rng, extY + margin, size.height - extY - margin));
    const double t = turn * CV_PI / 180, c = std::cos(t), sn = std::sin(t);
    bool inside = true;
    for (int i = 0; i < 4; ++i) {
      const double lx = local[i].x - pageW / 2, ly = local[i].y - pageH / 2;
      corners[i] = cv::Point2f(static_cast<float>(centre.x + lx * c - ly * sn + uniform(rng, -tilt, tilt)),
                               static_cast<float>(centre.y + lx * sn + ly * c + uniform(rng, -tilt, tilt)));
      inside = inside && corners[i].x > 1 && corners[i].y > 1 && corners[i].x < size.width - 2 && corners[i].y < size.height - 2;
    }
    if (inside || attempt > 20) break;
  }
  // Maps the page's pixel edges onto the chosen corners.
  const cv::Matx33d h = cv::getPerspectiveTransform(local, corners.data());
  // renderPage draws from the generator only when a page is wanted, so the hand and lighting after
  // this differ from the same seed with a page; corners are still computed and place the hand and
  // shadow, but s.corners is left unset.
  if (options.withPage) {
    pasteWarped(s.bgr, renderPage(pageSize, rng), h);
    s.corners = corners;
  }
  s.turnDegrees = turn;

  // The hand over one edge of the page (or where the page would be).
  cv::Mat hand(size, CV_8UC1, cv::Scalar(0));
  const int side = pick(rng, 4);
  const cv::Point2f p0 = corners[side], p1 = corners[(side + 1) % 4];
  const cv::Point2f onEdge = p0 + (p1 - p0) * static_cast<float>(uniform(rng, 0.25, 0.75));
  // With the corners in clockwise order on screen, turning an edge's direction this way points
  // into the page: the top edge runs (1, 0) and gives (0, 1), downwards.
  cv::Point2f inward(-(p1 - p0).y, (p1 - p0).x);  // clockwise outline: the inside is to the right
  inward *= static_cast<float>(1 / cv::norm(inward));
  const double handLength = pageH * uniform(rng, 0.45, 0.6);
  // The fingertip lies 4% to 10% of the page width inside the edge while the palm centre is 0.71
  // of the hand length behind it, so the palm mostly lies off the page.
  drawHand(hand, onEdge + inward * static_cast<float>(pageW * uniform(rng, 0.04, 0.1)), inward, handLength, rng);
  {
    cv::Mat shadow;
    const cv::Point2f off(static_cast<float>(size.height * 0.015), static_cast<float>(size.height * 0.02));
    // The shadow is the hand moved down and right by 1.5% and 2% of the picture height and
    // blurred; the gain 1 - 0.35 * mask / 255 darkens full shadow to 65%. It is applied before the
    // skin so the hand covers its own shadow.
    cv::warpAffine(hand, shadow, cv::Matx23f(1, 0, off.x, 0, 1, off.y), size);
    cv::GaussianBlur(shadow, shadow, cv::Size(0, 0), size.height * 0.01);
    cv::Mat gain;
    shadow.convertTo(gain, CV_32F, -0.35 / 255, 1.0);
    applyGain(s.bgr, gain, cv::Vec3f(1, 1, 1));
    const cv::Scalar skin = jitter(rng, cv::Scalar(uniform(rng, 70, 130), uniform(rng, 100, 160), uniform(rng, 150, 215)), 8);
    for (int y = 0; y < size.height; ++y) {
      const auto* m = hand.ptr<uint8_t>(y);
      auto* p = s.bgr.ptr<cv::Vec3b>(y);
      for (int x = 0; x < size.width; ++x) {
        if (!m[x]) continue;
        // Diagonal bands between 0.85 and 1.0 of the skin colour, blended over the scene by the
        // mask's anti-aliased coverage.
        const double shade = 0.85 + 0.15 * std::sin(0.02 * (x + y));
        for (int k = 0; k < 3; ++k) p[x][k] = static_cast<uint8_t>((skin[k] * shade * m[x] + p[x][k] * (255 - m[x])) / 255);
      }
    }
  }

  // Uneven light: a gradient across the desk, a darker rim and a lamp's tint,
  // then a soft shadow (the operator's head or the lamp's arm) over the page.
  const cv::Size low(size.width / 8 + 1, size.height / 8 + 1);
  // The light field is computed at an eighth of the size and enlarged, being smooth everywhere.
  cv::Mat light(low, CV_32F);
  const double dir = uniform(rng, 0, 2 * CV_PI), strength = uniform(rng, 0.2, 0.45), vignette = uniform(rng, 0.1, 0.3);
  for (int y = 0; y < low.height; ++y)
    for (int x = 0; x < low.width; ++x) {
      const double nx = (x - low.width / 2.0) / low.width, ny = (y - low.height / 2.0) / low.height;
      const double r2 = nx * nx + ny * ny;
      // With nx and ny in -0.5..0.5, the gradient factor is 1 - strength * (0.5 + projection on
      // dir); the rim loses up to vignette in the far corners, where r2 is 0.5. At the centre with
      // strength 0.3 the light is 0.85.
      light.at<float>(y, x) = static_cast<float>((1.0 - strength * (0.5 + nx * std::cos(dir) + ny * std::sin(dir))) * (1 - vignette * r2 * 2));
    }
  cv::Mat shade(low, CV_32F, cv::Scalar(0));
  // The page centre in the eighth-size coordinates of the light field.
  const cv::Point2f pageCentre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f / 8.f;
  const double depth = uniform(rng, 0.2, 0.45);
  // Half the time an elliptic shadow near the page centre, otherwise everything on one side of a
  // line through the page centre, shifted by up to a quarter of the page height.
  if (uniform(rng, 0, 1) < 0.5) {
    const cv::Point2f c = pageCentre + cv::Point2f(static_cast<float>(uniform(rng, -0.3, 0.3) * pageW / 8), static_cast<float>(uniform(rng, -0.5, 0.5) * pageH / 8));
    const cv::Size2f axes(static_cast<float>(pageW / 4 * uniform(rng, 0.5, 0.9)), static_cast<float>(pageH / 4 * uniform(rng, 0.4, 0.7)));
    cv::ellipse(shade, cv::RotatedRect(c, axes, static_cast<float>(uniform(rng, 0, 180))), cv::Scalar(depth), cv::FILLED);
  } else {
    const double a = uniform(rng, 0, 2 * CV_PI);
    const cv::Point2f n(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
    const float offset = static_cast<float>(uniform(rng, -0.25, 0.25) * pageH / 8);
    for (int y = 0; y < low.height; ++y)
      for (int x = 0; x < low.width; ++x)
        if ((cv::Point2f(static_cast<float>(x), static_cast<float>(y)) - pageCentre).dot(n) > offset) shade.at<float>(y, x) = static_cast<float>(depth);
  }
  // Sigma is in eighth-size pixels, so the shadow's edge is eight times as soft at full size.
  cv::GaussianBlur(shade, shade, cv::Size(0, 0), uniform(rng, 0.6, 2.5));
  light -= shade;
  cv::Mat gain;
  cv::resize(light, gain, size, 0, 0, cv::INTER_LINEAR);
  // BGR order: blue and green are lowered and red kept, warming the light.
  const cv::Vec3f tint(static_cast<float>(uniform(rng, 0.85, 1.0)), static_cast<float>(uniform(rng, 0.95, 1.0)), 1.f);
  applyGain(s.bgr, gain, tint);

  // The lens softens, the sensor adds noise.
  cv::GaussianBlur(s.bgr, s.bgr, cv::Size(0, 0), uniform(rng, 0.5, 1.0));
  cv::Mat noise(size, CV_16SC3), out;
  // Sensor noise as in plain: Gaussian, signed 16-bit sum, saturating conversion back.
  cv::RNG(rng()).fill(noise, cv::RNG::NORMAL, 0, uniform(rng, 1.5, 4));
  s.bgr.convertTo(out, CV_16SC3);
  out += noise;
  out.convertTo(s.bgr, CV_8UC3);

  std::ostringstream d;
  // Three significant digits keep the description short for test messages.
  d.precision(3);
  d << deskName(s.desk) << ", turned " << turn << " deg, light " << strength << ", shadow " << depth
    << (options.withPage ? "" : ", no page");
  s.description = d.str();
  return s;
}

// The worst distance between corners of the same index, not reordered, as a fraction of the
// picture's diagonal: in 640 x 480, whose diagonal is 800, a worst error of 8 pixels gives 0.01.
double cornerErrorFraction(const cv::Point2f (&found)[4], const std::array<cv::Point2f, 4>& truth, cv::Size size) {
  double worst = 0;
  for (int i = 0; i < 4; ++i) worst = std::max(worst, cv::norm(found[i] - truth[i]));
  return worst / std::hypot(size.width, size.height);
}

}  // namespace zq::analysis::testing
