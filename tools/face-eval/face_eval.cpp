// face-eval: genuine and impostor descriptor distances on labelled face
// photographs, with every face also turned into a simulated ID photo
// (102 × 126, JPEG quality 30-75), and the false-accept and false-reject
// rates around the engine's operating similarity 0.55.
//
//   face-eval MODEL_DIR LABELS PHOTO...       distributions and rate table
//   face-eval --crops DIR MODEL_DIR PHOTO...  every face as DIR/<photo>-<x>-<y>.png,
//                                             for labelling by eye
//
// FACE_EVAL_DUMP=FILE also writes every pair (kind, distance, faces) to FILE;
// FACE_EVAL_VERBOSE=1 lists the farthest genuine and closest impostor pairs.
//
// LABELS names the person in each face (see labels.txt beside this file).
// Genuine pair: the ID photo of one face against a live view of a face of the
// same person, from another photograph ("cross-photo": the real case) or from
// the same one ("same photo": kinder, reported apart). Impostor pair: the ID
// photo of one person against a live view of another. A live view is the
// face as the camera would see it: as is, mirrored, darker, turned 8°.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_identify.h"
#include "devices/analysis/tfjs_weights.h"

using namespace zq::analysis;

namespace {

// The smallest face taken, a little under the 120-250 pixels that a counter
// camera (640 x 480 at arm's length) shows; FACE_EVAL_MIN_WIDTH changes it.
float minFaceWidth() {
  const char* env = std::getenv("FACE_EVAL_MIN_WIDTH");
  return env ? std::strtof(env, nullptr) : 90.f;
}

// Every face of a photograph, found at detector inputs large enough for the
// faces of a group photograph; a second box on a face already taken is dropped.
std::vector<FaceBox> facesOf(FaceDetectorNet& net, const cv::Mat& picture, float minWidth) {
  std::vector<FaceBox> all;
  for (int size : {416, 608, 800}) {
    const auto found = detectFaces(net, picture, size);
    all.insert(all.end(), found.begin(), found.end());
  }
  std::stable_sort(all.begin(), all.end(), [](const FaceBox& a, const FaceBox& b) { return a.score > b.score; });
  std::vector<FaceBox> out;
  for (const auto& f : all) {
    if (f.width < minWidth) continue;
    const cv::Point2f mid(f.x + f.width / 2, f.y + f.height / 2);
    if (std::any_of(out.begin(), out.end(),
                    [&](const FaceBox& t) { return cv::Rect2f(t.x, t.y, t.width, t.height).contains(mid); }))
      continue;
    out.push_back(f);
  }
  std::sort(out.begin(), out.end(), [](const FaceBox& a, const FaceBox& b) { return a.x < b.x; });
  return out;
}

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

struct View {
  cv::Mat picture;
  bool mirrored = false;
};

std::vector<View> liveVariants(const cv::Mat& picture, const FaceBox& f) {
  // Each view gets pixels of its own: an OpenCV call writing into a Mat that
  // an earlier view still shares would overwrite that view.
  std::vector<View> out{{picture}};
  cv::Mat mirrored, darker, turned;
  cv::flip(picture, mirrored, 1);
  out.push_back({mirrored, true});
  picture.convertTo(darker, -1, 0.7, -10);
  out.push_back({darker});
  const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(f.x + f.width / 2, f.y + f.height / 2), 8, 1.0);
  cv::warpAffine(picture, turned, turn, picture.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  out.push_back({turned});
  return out;
}

// labels.txt: "PHOTO X Y PERSON" per face (X, Y a point inside the face's box,
// in pixels of the photograph), "unsure PERSON PERSON" for two people who may
// be one (their pairs count neither as genuine nor as impostor). A PERSON
// starting with '~' is a view no ID check compares (head turned far): kept
// for impostor pairs, left out of genuine ones. '#' starts a comment.
struct Label {
  std::string photo, person;
  float x = 0, y = 0;
};
struct Labels {
  std::vector<Label> faces;
  std::set<std::pair<std::string, std::string>> unsure;
};

Labels readLabels(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", path);
    std::exit(2);
  }
  Labels labels;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "unsure") {
      std::string a, b;
      if (!(words >> a >> b)) {
        std::fprintf(stderr, "%s:%d: unsure needs two people\n", path, number);
        std::exit(2);
      }
      labels.unsure.insert({std::min(a, b), std::max(a, b)});
      continue;
    }
    Label l;
    l.photo = first;
    if (!(words >> l.x >> l.y >> l.person)) {
      std::fprintf(stderr, "%s:%d: expected PHOTO X Y PERSON\n", path, number);
      std::exit(2);
    }
    labels.faces.push_back(l);
  }
  return labels;
}

struct Face {
  std::string photo, person;  // person without the '~'
  bool genuineUse = true;     // false: head turned too far for a genuine pair
  int x = 0, y = 0;
  std::vector<Descriptor> cards;  // ID photos at several qualities
  std::vector<int> cardQualities;  // the JPEG quality of each
  std::vector<Descriptor> live;
};

std::string personOf(const std::string& p) { return p.empty() || p[0] != '~' ? p : p.substr(1); }

void summary(const char* what, std::vector<float> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) {
    std::printf("%-20s none\n", what);
    return;
  }
  std::printf("%-20s pairs %5zu  distance min %.3f  5%% %.3f  median %.3f  95%% %.3f  max %.3f\n", what, v.size(),
              v.front(), v[v.size() * 5 / 100], v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 95 / 100)],
              v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const bool crops = argc > 1 && std::string(argv[1]) == "--crops";
  if (argc < (crops ? 5 : 4)) {
    std::fprintf(stderr, "usage: %s MODEL_DIR LABELS PHOTO...\n       %s --crops DIR MODEL_DIR PHOTO...\n", argv[0],
                 argv[0]);
    return 2;
  }
  const char* modelDir = crops ? argv[3] : argv[1];
  FaceModels models;
  models.detector = WeightMap::load(modelDir, "tiny_face_detector_model");
  models.landmarks = WeightMap::load(modelDir, "face_landmark_68_model");
  models.descriptor = WeightMap::load(modelDir, "face_recognition_model");
  FaceDescriber describer(models);
  FaceDetectorNet detector(models.detector);
  const float minWidth = minFaceWidth();

  if (crops) {
    for (int i = 4; i < argc; ++i) {
      const cv::Mat picture = cv::imread(argv[i], cv::IMREAD_COLOR);
      if (picture.empty()) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
        continue;
      }
      for (const auto& f : facesOf(detector, picture, minWidth)) {
        const int cx = cvRound(f.x + f.width / 2), cy = cvRound(f.y + f.height / 2);
        const cv::Rect r = cv::Rect(cvRound(f.x - f.width * 0.3f), cvRound(f.y - f.height * 0.3f),
                                    cvRound(f.width * 1.6f), cvRound(f.height * 1.6f)) &
                           cv::Rect(0, 0, picture.cols, picture.rows);
        cv::Mat tile;
        cv::resize(picture(r), tile, cv::Size(200, 200 * r.height / r.width), 0, 0, cv::INTER_AREA);
        const std::string out = std::string(argv[2]) + "/" + baseName(argv[i]) + "-" + std::to_string(cx) + "-" +
                                std::to_string(cy) + ".png";
        cv::imwrite(out, tile);
        std::printf("%s %d %d  width %.0f\n", baseName(argv[i]).c_str(), cx, cy, f.width);
      }
    }
    return 0;
  }

  const Labels labels = readLabels(argv[2]);
  std::vector<Face> faces;
  for (int i = 3; i < argc; ++i) {
    const cv::Mat picture = cv::imread(argv[i], cv::IMREAD_COLOR);
    if (picture.empty()) {
      std::fprintf(stderr, "%s: cannot be read\n", argv[i]);
      continue;
    }
    const std::string photo = baseName(argv[i]);
    // A small picture (a card photo) is one face at its own scale.
    const auto found = picture.cols < 400 ? describer.detectInPhoto(picture) : facesOf(detector, picture, minWidth);
    for (const auto& f : found) {
      Face face;
      face.photo = photo;
      face.x = cvRound(f.x + f.width / 2);
      face.y = cvRound(f.y + f.height / 2);
      for (const auto& l : labels.faces)
        if (l.photo == photo && cv::Rect2f(f.x, f.y, f.width, f.height).contains({l.x, l.y})) {
          face.person = personOf(l.person);
          face.genuineUse = l.person[0] != '~';
        }
      if (face.person.empty()) {
        std::fprintf(stderr, "%s %d %d: no label, left out\n", photo.c_str(), face.x, face.y);
        continue;
      }
      for (int q : {30, 45, 60, 75}) {
        const cv::Mat card = idPhoto(picture, f, q);
        const auto cardFaces = describer.detectInPhoto(card);
        if (cardFaces.empty()) {
          std::fprintf(stderr, "%s %s q%d: no face in the ID photo\n", photo.c_str(), face.person.c_str(), q);
          continue;
        }
        // In a group photograph the crop also catches part of a neighbour: the
        // face is the one in the middle.
        auto off = [&](const FaceBox& g) {
          return std::hypot(g.x + g.width / 2 - card.cols / 2.f, g.y + g.height / 2 - card.rows / 2.f);
        };
        const auto middle = std::min_element(cardFaces.begin(), cardFaces.end(),
                                             [&](const FaceBox& a, const FaceBox& b) { return off(a) < off(b); });
        if (auto d = describer.describe(card, *middle)) {
          face.cards.push_back(*d);
          face.cardQualities.push_back(q);
        }
      }
      for (const auto& v : liveVariants(picture, f)) {
        // the view's face nearest the original box (mirrored back for the mirrored view)
        const auto vf =
            picture.cols < 400 ? describer.detectInPhoto(v.picture) : facesOf(detector, v.picture, minWidth * 0.8f);
        const FaceBox* best = nullptr;
        double bestDist = 1e9;
        for (const auto& g : vf) {
          const float gx = v.mirrored ? v.picture.cols - g.x - g.width : g.x;
          const double d = std::hypot(gx - f.x, g.y - f.y);
          if (d < bestDist) bestDist = d, best = &g;
        }
        if (best && bestDist < f.width * 0.5)
          if (auto d = describer.describe(v.picture, *best)) face.live.push_back(*d);
      }
      std::fprintf(stderr, "%s %d %d %s: %zu ID photos, %zu live views\n", photo.c_str(), face.x, face.y,
                   face.person.c_str(), face.cards.size(), face.live.size());
      faces.push_back(std::move(face));
    }
  }

  std::vector<float> cross, same, impostor;
  // FACE_EVAL_DUMP=FILE: every pair's kind, distance and faces, for a look at
  // operating points the table leaves out.
  FILE* dump = std::getenv("FACE_EVAL_DUMP") ? std::fopen(std::getenv("FACE_EVAL_DUMP"), "w") : nullptr;
  std::map<std::string, float> closestImpostor;  // per person pair
  std::map<std::string, float> farthestGenuine;  // per face pair
  std::map<std::string, float> closestGenuine;   // per face pair
  // per ID photo (one quality) and live face: one verification's decision
  std::map<std::string, float> closestImpostorPerCard, closestGenuinePerCard;
  for (const auto& a : faces)
    for (const auto& b : faces) {
      const bool samePerson = a.person == b.person;
      if (labels.unsure.count({std::min(a.person, b.person), std::max(a.person, b.person)})) continue;
      if (samePerson && !(a.genuineUse && b.genuineUse)) continue;
      const bool sameFace = &a == &b;
      auto& set = !samePerson ? impostor : sameFace ? same : cross;
      const std::string key = a.photo + ":" + a.person + " / " + b.photo + ":" + b.person;
      for (size_t ci = 0; ci < a.cards.size(); ++ci)
        for (const auto& l : b.live) {
          const float d = descriptorDistance(a.cards[ci], l);
          auto& perCard = samePerson ? closestGenuinePerCard : closestImpostorPerCard;
          auto pc = perCard.emplace(key + " q" + std::to_string(a.cardQualities[ci]), d).first;
          pc->second = std::min(pc->second, d);
          set.push_back(d);
          if (dump)
            std::fprintf(dump, "%s %.4f %s\n", !samePerson ? "impostor" : sameFace ? "same" : "cross", d, key.c_str());
          if (!samePerson) {
            auto it = closestImpostor.emplace(key, d).first;
            it->second = std::min(it->second, d);
          } else {
            auto it = farthestGenuine.emplace(key, d).first;
            it->second = std::max(it->second, d);
            it = closestGenuine.emplace(key, d).first;
            it->second = std::min(it->second, d);
          }
        }
    }

  if (dump) std::fclose(dump);
  std::set<std::string> people;
  for (const auto& f : faces) people.insert(f.person);
  std::printf("faces %zu, people %zu\n", faces.size(), people.size());
  summary("genuine cross-photo", cross);
  summary("genuine same photo", same);
  summary("impostor", impostor);
  std::printf("\nsimilarity  distance   false reject cross-photo   false reject same photo   false accept\n");
  for (float op : {0.45f, 0.5f, 0.55f, 0.6f, 0.65f, 0.7f}) {
    auto rejected = [&](const std::vector<float>& v) {
      size_t n = 0;
      for (float d : v) n += similarityFromDistance(d) < op;
      return n;
    };
    size_t fa = 0;
    for (float d : impostor) fa += similarityFromDistance(d) >= op;
    const size_t frc = rejected(cross), frs = rejected(same);
    auto pct = [](size_t n, size_t of) { return of ? 100.0 * n / of : 0.0; };
    std::printf("   %.2f      %.3f   %5zu/%-5zu (%5.1f%%)   %5zu/%-5zu (%5.1f%%)   %5zu/%-5zu (%5.2f%%)\n", op,
                distanceForSimilarity(op), frc, cross.size(), pct(frc, cross.size()), frs, same.size(),
                pct(frs, same.size()), fa, impostor.size(), pct(fa, impostor.size()));
  }
  // A verification compares many frames and passes on the first at the
  // threshold: the closest live view decides, per ID photo (one quality)
  // against a live face, and per pair of faces (any of its ID photos).
  {
    const float op = 0.55f;
    auto decide = [&](const char* what, const std::map<std::string, float>& genuinePairs,
                      const std::map<std::string, float>& impostorPairs) {
      size_t fr = 0, fa = 0;
      float worstGenuine = 0, bestImpostor = 2;
      for (const auto& [k, d] : genuinePairs) {
        fr += similarityFromDistance(d) < op;
        worstGenuine = std::max(worstGenuine, d);
      }
      for (const auto& [k, d] : impostorPairs) {
        fa += similarityFromDistance(d) >= op;
        bestImpostor = std::min(bestImpostor, d);
      }
      std::printf("at %.2f, closest view per %-28s false reject %3zu/%-4zu false accept %3zu/%-5zu"
                  " (genuine max %.3f, impostor min %.3f)\n",
                  op, what, fr, genuinePairs.size(), fa, impostorPairs.size(), worstGenuine, bestImpostor);
    };
    std::printf("\n");
    decide("ID photo and live face:", closestGenuinePerCard, closestImpostorPerCard);
    decide("pair of faces:", closestGenuine, closestImpostor);
  }

  // The error rates by distance alone, whatever the similarity scale.
  std::printf("\ndistance   false reject cross-photo + same photo   false accept\n");
  for (int step = 40; step <= 64; step += 2) {
    const float at = step / 100.f;
    size_t fr = 0, fa = 0;
    for (float d : cross) fr += d > at;
    for (float d : same) fr += d > at;
    for (float d : impostor) fa += d <= at;
    const size_t genuine = cross.size() + same.size();
    std::printf("  %.2f     %5zu/%-5zu (%5.1f%%)                %5zu/%-5zu (%5.2f%%)\n", at, fr, genuine,
                genuine ? 100.0 * fr / genuine : 0.0, fa, impostor.size(),
                impostor.empty() ? 0.0 : 100.0 * fa / impostor.size());
  }
  if (std::getenv("FACE_EVAL_VERBOSE")) {
    std::printf("\nfarthest genuine pairs (ID photo / live face):\n");
    for (const auto& [k, d] : farthestGenuine) std::printf("  %.3f  %s\n", d, k.c_str());
    std::printf("\nclosest impostor pairs under distance 0.65:\n");
    for (const auto& [k, d] : closestImpostor)
      if (d < 0.65f) std::printf("  %.3f  %s\n", d, k.c_str());
  }
  return 0;
}
