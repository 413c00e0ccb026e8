// face-eval: genuine and impostor descriptor distances on face photographs,
// with every face also turned into a simulated ID photo (102 × 126, JPEG
// quality 30-75), and the false-accept and false-reject rates at the
// engine's operating similarity 0.55.
//
//   face-eval MODEL_DIR PHOTO...
//
// Each face found in the photos is one person (the photos show different
// people). Genuine pair: a face's ID-photo version against the face as the
// live camera would see it (the photo itself, and mirrored, darker and
// slightly turned variants). Impostor pair: one face's ID photo against
// another face's live variants.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_identify.h"
#include "devices/analysis/tfjs_weights.h"

using namespace zq::analysis;

namespace {

// The face as a card photo: head-and-shoulders crop, 102 × 126, JPEG.
cv::Mat idPhoto(const cv::Mat& picture, const FaceBox& f, int quality) {
  const float w = f.width * 1.7f, h = w * 126.f / 102.f;
  const float cx = f.x + f.width / 2, cy = f.y + f.height * 0.45f;
  cv::Mat padded;
  const int pad = static_cast<int>(h);
  cv::copyMakeBorder(picture, padded, pad, pad, pad, pad, cv::BORDER_REPLICATE);
  const cv::Rect r(cvRound(cx - w / 2) + pad, cvRound(cy - h / 2) + pad, cvRound(w), cvRound(h));
  cv::Mat small;
  cv::resize(padded(r), small, cv::Size(102, 126), 0, 0, cv::INTER_AREA);
  std::vector<uchar> bytes;
  cv::imencode(".jpg", small, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

std::vector<cv::Mat> liveVariants(const cv::Mat& picture, const FaceBox& f) {
  std::vector<cv::Mat> out{picture};
  cv::Mat m;
  cv::flip(picture, m, 1);
  out.push_back(m);
  picture.convertTo(m, -1, 0.7, -10);
  out.push_back(m);
  const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(f.x + f.width / 2, f.y + f.height / 2), 8, 1.0);
  cv::warpAffine(picture, m, turn, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  out.push_back(m);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MODEL_DIR PHOTO...\n", argv[0]);
    return 2;
  }
  FaceModels models;
  models.detector = WeightMap::load(argv[1], "tiny_face_detector_model");
  models.landmarks = WeightMap::load(argv[1], "face_landmark_68_model");
  models.descriptor = WeightMap::load(argv[1], "face_recognition_model");
  FaceDescriber describer(models);

  struct Person {
    std::string name;
    std::vector<Descriptor> cards;  // ID photos at several qualities
    std::vector<Descriptor> live;
  };
  // A counter camera (640 x 480 at arm's length) shows a face of 120-250 pixels;
  // FACE_EVAL_MIN_WIDTH changes the smallest face taken.
  const char* minEnv = std::getenv("FACE_EVAL_MIN_WIDTH");
  const float minWidth = minEnv ? std::strtof(minEnv, nullptr) : 100.f;
  std::vector<Person> people;
  for (int i = 2; i < argc; ++i) {
    const cv::Mat picture = cv::imread(argv[i], cv::IMREAD_COLOR);
    if (picture.empty()) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      continue;
    }
    const auto faces = describer.detectInPhoto(picture);
    int n = 0;
    std::vector<cv::Rect2f> taken;
    for (const auto& f : faces) {
      if (f.width < minWidth) continue;  // smaller than a counter camera shows a face
      // A second box on a face already taken is the same person, not another.
      const cv::Point2f mid(f.x + f.width / 2, f.y + f.height / 2);
      if (std::any_of(taken.begin(), taken.end(), [&](const cv::Rect2f& t) { return t.contains(mid); })) continue;
      taken.emplace_back(f.x, f.y, f.width, f.height);
      Person p;
      p.name = std::string(argv[i]) + "#" + std::to_string(n++);
      for (int q : {30, 45, 60, 75}) {
        const cv::Mat card = idPhoto(picture, f, q);
        const auto cardFaces = describer.detectInPhoto(card);
        if (cardFaces.empty()) {
          std::fprintf(stderr, "%s q%d: no face in the ID photo\n", p.name.c_str(), q);
          continue;
        }
        if (auto d = describer.describe(card, cardFaces.front())) p.cards.push_back(*d);
      }
      for (const auto& v : liveVariants(picture, f)) {
        const auto vf = describer.detectInPhoto(v);
        // the variant's face nearest the original box
        const FaceBox* best = nullptr;
        double bestDist = 1e9;
        for (const auto& g : vf) {
          const double dd = std::hypot(g.x - f.x, g.y - f.y) + std::hypot(g.x + g.width - f.x - f.width, 0.0);
          const double mirrored = std::hypot((v.cols - g.x - g.width) - f.x, g.y - f.y);
          const double d = std::min(dd, mirrored);
          if (d < bestDist) bestDist = d, best = &g;
        }
        if (best && bestDist < f.width * 0.5)
          if (auto d = describer.describe(v, *best)) p.live.push_back(*d);
      }
      if (!p.cards.empty() && !p.live.empty()) people.push_back(std::move(p));
    }
  }

  std::vector<float> genuine, impostor;
  for (size_t a = 0; a < people.size(); ++a)
    for (size_t b = 0; b < people.size(); ++b)
      for (const auto& c : people[a].cards)
        for (const auto& l : people[b].live) (a == b ? genuine : impostor).push_back(descriptorDistance(c, l));

  if (std::getenv("FACE_EVAL_VERBOSE"))
    for (size_t a = 0; a < people.size(); ++a)
      for (size_t b = 0; b < people.size(); ++b) {
        float lo = 9;
        for (const auto& c : people[a].cards)
          for (const auto& l : people[b].live) lo = std::min(lo, descriptorDistance(c, l));
        if (a != b && lo < 0.6f)
          std::printf("close impostor %.3f: %s / %s\n", lo, people[a].name.c_str(), people[b].name.c_str());
        if (a == b) std::printf("genuine min %.3f: %s\n", lo, people[a].name.c_str());
      }
  auto summary = [](const char* what, std::vector<float> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return std::printf("%s: none\n", what), void();
    std::printf("%-9s pairs %5zu  distance min %.3f  median %.3f  max %.3f\n", what, v.size(), v.front(),
                v[v.size() / 2], v.back());
  };
  std::printf("faces (people) at least %.0f pixels wide: %zu\n", minWidth, people.size());
  summary("genuine", genuine);
  summary("impostor", impostor);
  for (float op : {0.45f, 0.5f, 0.55f, 0.6f, 0.7f}) {
    size_t fr = 0, fa = 0;
    for (float d : genuine) fr += similarityFromDistance(d) < op;
    for (float d : impostor) fa += similarityFromDistance(d) >= op;
    std::printf("similarity %.2f (distance %.3f): false reject %zu/%zu (%.2f%%)  false accept %zu/%zu (%.2f%%)\n",
                op, (1 - op) / 0.75, fr, genuine.size(), genuine.empty() ? 0.0 : 100.0 * fr / genuine.size(), fa,
                impostor.size(), impostor.empty() ? 0.0 : 100.0 * fa / impostor.size());
  }
  return 0;
}
