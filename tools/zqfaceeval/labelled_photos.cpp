/*
 * Builds an evaluation folder from group photographs whose faces are labelled by a point, and
 * writes face tiles for making those labels. Faces are found per photograph: the portrait detector
 * for small pictures, three detector input sizes merged for larger ones. Each face is matched to
 * the label whose point lies in its box and is written as several card-photo renderings and
 * several counter-camera views under that person's folder. makeFolderFromLabels first reads the
 * labels and decides, per person, which photograph supplies card photos and which supply live
 * captures; writeFaceCrops needs no labels and lists the faces it finds so a labels file can be
 * written.
 */
#include "tools/zqfaceeval/labelled_photos.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/face_identify.h"

namespace zq::faceeval {
namespace fs = std::filesystem;
using analysis::FaceBox;
using analysis::FaceDetectorNet;

namespace {

// The smallest face taken, a little under the 120-250 pixels that a counter
// camera (640 x 480 at arm's length) shows.
constexpr float kMinFaceWidth = 90.f;

// Every face of a photograph, found at detector inputs large enough for the
// faces of a group photograph; a second box on a face already taken is dropped.
std::vector<FaceBox> facesOf(FaceDetectorNet& net, const cv::Mat& picture, float minWidth) {
  // Larger inputs let the detector find smaller faces; the same face usually comes back once per
  // size, hence the merging below.
  std::vector<FaceBox> all;
  for (int size : {416, 608, 800}) {
    const auto found = analysis::detectFaces(net, picture, size);
    all.insert(all.end(), found.begin(), found.end());
  }
  // Highest score first, so that of several boxes on one face the best is kept; the stable sort
  // keeps detection order among equal scores.
  std::stable_sort(all.begin(), all.end(), [](const FaceBox& a, const FaceBox& b) { return a.score > b.score; });
  std::vector<FaceBox> out;
  for (const auto& f : all) {
    if (f.width < minWidth) continue;
    const cv::Point2f mid(f.x + f.width / 2, f.y + f.height / 2);
    // A box whose centre falls inside an already kept box counts as the same face. Example: a face
    // found at 416 with score 0.9 and at 608 with score 0.8 in nearly the same place: the second
    // box's centre lies inside the first, so it is dropped.
    if (std::any_of(out.begin(), out.end(),
                    [&](const FaceBox& t) { return cv::Rect2f(t.x, t.y, t.width, t.height).contains(mid); }))
      continue;
    out.push_back(f);
  }
  // Left-to-right order, so the faces are handled in picture order.
  std::sort(out.begin(), out.end(), [](const FaceBox& a, const FaceBox& b) { return a.x < b.x; });
  return out;
}

// A region of the picture around a face, repeated edge pixels where it
// reaches outside, scaled to `size`.
cv::Mat around(const cv::Mat& picture, float cx, float cy, float w, float h, cv::Size size, int interpolation) {
  // Padding by the larger side lets a region centred anywhere in the picture fit inside the padded
  // image, and the intersection only trims regions centred outside it. Example: cx 50 and w 200
  // give a left edge of -50, which becomes 150 in the image padded by 200.
  const int pad = static_cast<int>(std::max(w, h));
  cv::Mat padded;
  cv::copyMakeBorder(picture, padded, pad, pad, pad, pad, cv::BORDER_REPLICATE);
  const cv::Rect r(cvRound(cx - w / 2) + pad, cvRound(cy - h / 2) + pad, cvRound(w), cvRound(h));
  cv::Mat out;
  cv::resize(padded(r & cv::Rect(0, 0, padded.cols, padded.rows)), out, size, 0, 0, interpolation);
  return out;
}

// The face as a card photo: head-and-shoulders crop, 102 x 126, through JPEG.
cv::Mat cardPhoto(const cv::Mat& picture, const FaceBox& f, int quality) {
  // The crop is 1.7 face widths wide at the card's 102:126 aspect and centred a little above the
  // box middle. Example: a 100-pixel face gives a 170 x 210 region, scaled down to 102 x 126.
  const float w = f.width * 1.7f, h = w * 126.f / 102.f;
  const cv::Mat small =
      around(picture, f.x + f.width / 2, f.y + f.height * 0.45f, w, h, cv::Size(102, 126), cv::INTER_AREA);
  std::vector<uchar> bytes;
  // Encoding and decoding again puts the JPEG artefacts of `quality` into the returned image, as a
  // stored card photo would carry them.
  cv::imencode(".jpg", small, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
  return cv::imdecode(bytes, cv::IMREAD_COLOR);
}

// The face as a counter camera frames it: 640 x 480 with the face a third
// of the width. The other faces of a group photograph are blurred away: a
// neighbour's larger face would otherwise be the one compared, which is a
// fault of the picture, not of the comparison.
cv::Mat counterFrame(const cv::Mat& picture, const FaceBox& f, const std::vector<FaceBox>& all) {
  cv::Mat alone = picture.clone();
  for (const auto& o : all) {
    // The face itself is recognised by its position to within a pixel, since it is the same box as
    // its entry in `all`.
    if (std::abs(o.x - f.x) < 1 && std::abs(o.y - f.y) < 1) continue;
    // Each other face is blurred over a box 1.4 times its own size, clipped to the picture.
    const cv::Rect r = cv::Rect(cvRound(o.x - o.width * 0.2f), cvRound(o.y - o.height * 0.2f), cvRound(o.width * 1.4f),
                                cvRound(o.height * 1.4f)) &
                       cv::Rect(0, 0, alone.cols, alone.rows);
    if (r.area() <= 0) continue;
    cv::Mat region = alone(r);
    // GaussianBlur needs an odd kernel size, and | 1 makes it odd. Example: a 140 x 140 region
    // gives 70 | 1 = 71.
    const int k = (std::max(r.width, r.height) / 2) | 1;
    cv::GaussianBlur(region, region, cv::Size(k, k), 0);
  }
  // The face itself stays sharp where a neighbour's box reached over it.
  const cv::Rect own = cv::Rect(cvRound(f.x - f.width * 0.1f), cvRound(f.y - f.height * 0.1f), cvRound(f.width * 1.2f),
                                cvRound(f.height * 1.2f)) &
                       cv::Rect(0, 0, alone.cols, alone.rows);
  // The own box is copied back from the untouched picture, so any blur that spilled onto it is
  // undone.
  if (own.area() > 0) picture(own).copyTo(alone(own));
  // A region three face widths wide and 3/4 as high has the 640 x 480 aspect, with the face a
  // third of the width. Example: a 150-pixel face gives a 450 x 337.5 region, enlarged with linear
  // interpolation; regions over 640 wide are shrunk with area interpolation.
  const float w = f.width * 3.f, h = w * 3.f / 4.f;
  const int interpolation = w > 640 ? cv::INTER_AREA : cv::INTER_LINEAR;
  return around(alone, f.x + f.width / 2, f.y + f.height * 0.6f, w, h, cv::Size(640, 480), interpolation);
}

// Four live views of one frame, their names used in the file names: unchanged, flipped left to
// right, darkened (each value times 0.7 minus 10, saturated), and rotated 8 degrees about the
// centre with edge pixels repeated.
std::vector<std::pair<std::string, cv::Mat>> liveViews(const cv::Mat& frame) {
  cv::Mat mirrored, darker, turned;
  cv::flip(frame, mirrored, 1);
  frame.convertTo(darker, -1, 0.7, -10);
  const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(frame.cols / 2.f, frame.rows / 2.f), 8, 1.0);
  cv::warpAffine(frame, turned, turn, frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return {{"asis", frame}, {"mirrored", mirrored}, {"darker", darker}, {"turned", turned}};
}

struct Label {
  std::string photo, person;
  float x = 0, y = 0;
};

std::vector<Label> readLabels(const std::string& path, std::vector<std::string>& notes) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::vector<Label> labels;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // The line number counts every line read, from 1, for the error messages.
    ++number;
    // Everything from '#' onwards is dropped; a line with nothing left is skipped by the read
    // below.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    // An unsure line only produces a note; the pair is not kept anywhere.
    if (first == "unsure") {
      std::string a, b;
      if (!(words >> a >> b)) throw std::runtime_error(path + ":" + std::to_string(number) + ": unsure needs two people");
      notes.push_back("unsure " + a + " / " + b + ": counted as impostor attempts");
      continue;
    }
    Label l;
    l.photo = first;
    if (!(words >> l.x >> l.y >> l.person))
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected PHOTO X Y PERSON");
    // The label names a folder: a plain name only.
    const std::string bare = l.person[0] == '~' ? l.person.substr(1) : l.person;
    // The leading '~' is stripped before the check, so "~ann" passes while ".x" and "a/b" fail;
    // the name becomes a folder directly under the output folder.
    if (bare.empty() || bare[0] == '.' || bare.find('/') != std::string::npos)
      throw std::runtime_error(path + ":" + std::to_string(number) + ": person \"" + l.person + "\" is not a plain name");
    labels.push_back(l);
  }
  return labels;
}

// imwrite can throw, for instance on an extension it has no writer for; both kinds of failure come
// back as false, which the callers turn into an error.
bool writePicture(const cv::Mat& m, const fs::path& p) {
  try {
    return cv::imwrite(p.string(), m);
  } catch (const cv::Exception&) {
    return false;
  }
}

std::vector<FaceBox> facesOfPhoto(analysis::FaceDescriber& describer, FaceDetectorNet& detector, const cv::Mat& picture) {
  // A small picture (a portrait) is one face at its own scale.
  return picture.cols < 400 ? describer.detectInPhoto(picture) : facesOf(detector, picture, kMinFaceWidth);
}

}  // namespace

void makeFolderFromLabels(const std::string& labelsPath, const std::vector<std::string>& photos,
                          const std::string& outDir, const analysis::FaceModels& models,
                          std::vector<std::string>& notes) {
  const auto labels = readLabels(labelsPath, notes);
  std::error_code ec;
  fs::create_directories(outDir, ec);
  if (ec) throw std::runtime_error(outDir + ": cannot be made (" + ec.message() + ")");
  // A person labelled in several photographs: card photos from the first of
  // them only, live captures from the others, so that every genuine attempt
  // compares pictures taken apart, as a card photo and a counter camera do.
  std::map<std::string, std::string> cardPhotoOf;
  // emplace keeps the first photograph met, in the order of `photos` rather than of the labels
  // file; '~' labels never give a card photo.
  for (const auto& path : photos) {
    const std::string photo = fs::path(path).filename().string();
    for (const auto& l : labels)
      if (l.photo == photo && l.person[0] != '~') cardPhotoOf.emplace(l.person, photo);
  }
  std::map<std::string, int> photosOf;
  for (const auto& [person, photo] : cardPhotoOf) photosOf[person] = 0;
  {
    std::set<std::pair<std::string, std::string>> seen;
    // Counts the distinct photographs each person is labelled in, taken from the labels file; a
    // person and photo pair listed twice counts once.
    for (const auto& l : labels)
      if (l.person[0] != '~' && seen.insert({l.person, l.photo}).second) ++photosOf[l.person];
  }
  analysis::FaceDescriber describer(models);
  FaceDetectorNet detector(models.detector);
  for (const auto& path : photos) {
    const cv::Mat picture = analysis::readPhoto(path);
    if (picture.empty()) {
      notes.push_back(path + ": cannot be read");
      continue;
    }
    const std::string photo = fs::path(path).filename().string();
    const std::string stem = fs::path(path).stem().string();
    const auto faces = facesOfPhoto(describer, detector, picture);
    for (const auto& f : faces) {
      const Label* label = nullptr;
      // When several label points fall inside the same face box, the last such label in the file
      // wins.
      for (const auto& l : labels)
        if (l.photo == photo && cv::Rect2f(f.x, f.y, f.width, f.height).contains({l.x, l.y})) label = &l;
      // The face's rounded centre names its files and its notes.
      const int cx = cvRound(f.x + f.width / 2), cy = cvRound(f.y + f.height / 2);
      if (!label) {
        notes.push_back(photo + " " + std::to_string(cx) + " " + std::to_string(cy) + ": no label, left out");
        continue;
      }
      const bool turned = label->person[0] == '~';
      const fs::path person = fs::path(outDir) / (turned ? label->person.substr(1) : label->person);
      const std::string face = stem + "-" + std::to_string(cx) + "-" + std::to_string(cy);
      // Example: a person labelled in p1 and p2, with p1 first in `photos`: in p1 the face gives
      // card photos only, in p2 live captures only. A person in one photograph gives both from the
      // same face, and a '~' face gives live captures only.
      const bool several = !turned && photosOf[label->person] > 1;
      const bool card = !turned && (!several || cardPhotoOf[label->person] == photo);
      const bool live = !several || cardPhotoOf[label->person] != photo;
      if (card) {
        fs::create_directories(person / "card", ec);
        for (int q : {30, 45, 60, 75})
          if (!writePicture(cardPhoto(picture, f, q), person / "card" / (face + "-q" + std::to_string(q) + ".png")))
            throw std::runtime_error((person / "card").string() + ": cannot be written");
      }
      if (!live) continue;
      fs::create_directories(person / "live", ec);
      // counterFrame receives all faces of the photograph so that the others can be blurred.
      for (const auto& [view, frame] : liveViews(counterFrame(picture, f, faces)))
        if (!writePicture(frame, person / "live" / (face + "-" + view + ".png")))
          throw std::runtime_error((person / "live").string() + ": cannot be written");
    }
  }
}

std::vector<std::string> writeFaceCrops(const std::vector<std::string>& photos, const std::string& outDir,
                                        const analysis::FaceModels& models) {
  analysis::FaceDescriber describer(models);
  FaceDetectorNet detector(models.detector);
  std::vector<std::string> lines;
  for (const auto& path : photos) {
    const cv::Mat picture = analysis::readPhoto(path);
    const std::string photo = fs::path(path).filename().string();
    if (picture.empty()) {
      lines.push_back(photo + ": cannot be read");
      continue;
    }
    for (const auto& f : facesOfPhoto(describer, detector, picture)) {
      const int cx = cvRound(f.x + f.width / 2), cy = cvRound(f.y + f.height / 2);
      // The tile covers 1.6 times the face box, clipped to the picture.
      const cv::Rect r = cv::Rect(cvRound(f.x - f.width * 0.3f), cvRound(f.y - f.height * 0.3f),
                                  cvRound(f.width * 1.6f), cvRound(f.height * 1.6f)) &
                         cv::Rect(0, 0, picture.cols, picture.rows);
      if (r.area() <= 0) continue;
      cv::Mat tile;
      // Scaled to 200 pixels wide keeping the aspect, with at least one row. Example: a 160 x 200
      // region becomes 200 x 250.
      cv::resize(picture(r), tile, cv::Size(200, std::max(1, 200 * r.height / r.width)), 0, 0, cv::INTER_AREA);
      const fs::path out = fs::path(outDir) / (photo + "-" + std::to_string(cx) + "-" + std::to_string(cy) + ".png");
      if (!writePicture(tile, out)) throw std::runtime_error(out.string() + ": cannot be written");
      char line[256];
      // The line gives the photo name and a point inside the face, the form a label line starts
      // with.
      std::snprintf(line, sizeof line, "%s %d %d  width %.0f", photo.c_str(), cx, cy, f.width);
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace zq::faceeval
