/*
 * Turns an evaluation folder into per-picture results and verification attempts.
 * readEvaluationFolder lists each person's card and live pictures in sorted order. evaluateFolder
 * then describes every card photo and every capture once, keeping descriptors only where a face
 * was found. Afterwards it pairs each usable card photo with each person's usable captures to
 * build the attempts and the single comparisons. FolderEvaluation's distance accessors split those
 * attempts into the genuine and impostor lists that the error-rate arithmetic takes, and
 * loadFaceModels supplies the weights evaluateFolder is built from.
 */
#include "tools/zqfaceeval/face_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace zq::faceeval {
namespace fs = std::filesystem;
namespace {

bool isPicture(const fs::path& p) {
  std::string ext = p.extension().string();
  // Lowercased first so "IMG.JPG" matches as well as "img.jpg"; passing each byte as unsigned char
  // keeps tolower defined for bytes above 127.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp";
}

std::vector<std::string> picturesIn(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing card/ or live/ folder gives an empty list rather than an error; the caller reports
  // such persons.
  if (!fs::is_directory(folder, ec)) return out;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name[0] == '.' || !isPicture(e.path()) || !e.is_regular_file(ec)) continue;
    out.push_back(e.path().string());
  }
  // Directory iteration order is unspecified, so sorting gives the same picture order, and so the
  // same indices, on every run.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::vector<PersonFolder> readEvaluationFolder(const std::string& root, std::vector<std::string>& problems) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw std::runtime_error(root + ": not a folder");
  std::vector<PersonFolder> people;
  fs::directory_iterator it(root, ec);
  if (ec) throw std::runtime_error(root + ": cannot be read (" + ec.message() + ")");
  for (const auto& e : it) {
    const std::string name = e.path().filename().string();
    // Only subfolders are persons; loose files and hidden entries at the root are skipped without
    // a problem line.
    if (name.empty() || name[0] == '.' || !e.is_directory(ec)) continue;
    PersonFolder p{name, picturesIn(e.path() / "card"), picturesIn(e.path() / "live")};
    if (p.cards.empty() && p.live.empty()) {
      problems.push_back(name + ": no picture in card/ or live/, left out");
      continue;
    }
    if (p.cards.empty()) problems.push_back(name + ": no card photo (captures used for impostor attempts only)");
    if (p.live.empty()) problems.push_back(name + ": no live capture (card photos used for impostor attempts only)");
    people.push_back(std::move(p));
  }
  // Sorting by name fixes the person indices that CardResult, CaptureResult and AttemptResult
  // refer to.
  std::sort(people.begin(), people.end(), [](const PersonFolder& a, const PersonFolder& b) { return a.name < b.name; });
  return people;
}

analysis::FaceModels loadFaceModels(const std::string& modelDir) {
  analysis::FaceModels models;
  models.detector = analysis::WeightMap::load(modelDir, "tiny_face_detector_model");
  models.landmarks = analysis::WeightMap::load(modelDir, "face_landmark_68_model");
  models.descriptor = analysis::WeightMap::load(modelDir, "face_recognition_model");
  return models;
}

std::vector<float> FolderEvaluation::genuineDistances() const {
  std::vector<float> out;
  for (const auto& a : attempts)
    if (a.genuine) out.push_back(a.distance);
  return out;
}

std::vector<float> FolderEvaluation::impostorDistances() const {
  std::vector<float> out;
  for (const auto& a : attempts)
    if (!a.genuine) out.push_back(a.distance);
  return out;
}

FolderEvaluation evaluateFolder(std::vector<PersonFolder> people, const analysis::FaceModels& models,
                                const Progress& progress) {
  using analysis::Descriptor;
  FolderEvaluation ev;
  ev.people = std::move(people);
  analysis::FaceDescriber describer(models);
  analysis::FaceDetectorNet detector(models.detector);

  // The descriptor vectors run parallel to usableCards and usableCaptures: entry i of
  // cardDescriptors belongs to ev.cards[usableCards[i]], and likewise for captures, so a picture
  // without a face takes no slot.
  std::vector<Descriptor> cardDescriptors, captureDescriptors;
  std::vector<int> usableCards, usableCaptures;
  size_t cardTotal = 0, captureTotal = 0, done = 0;
  // The totals only feed the progress lines.
  for (const auto& p : ev.people) cardTotal += p.cards.size(), captureTotal += p.live.size();

  for (int person = 0; person < int(ev.people.size()); ++person) {
    for (const auto& path : ev.people[person].cards) {
      // The card photo as an identification takes it: the first face the
      // photo detector finds.
      CardResult c{person, path, false};
      const cv::Mat photo = analysis::readPhoto(path);
      std::optional<Descriptor> d;
      try {
        if (!photo.empty()) {
          const auto faces = describer.detectInPhoto(photo);
          if (!faces.empty()) d = describer.describe(photo, faces.front());
        }
      } catch (const cv::Exception&) {
        d.reset();  // a picture the networks cannot take has no usable face
      }
      if (d) {
        c.usable = true;
        usableCards.push_back(int(ev.cards.size()));
        cardDescriptors.push_back(*d);
      }
      ev.cards.push_back(c);
      if (progress) progress("card photo " + std::to_string(++done) + " of " + std::to_string(cardTotal));
    }
  }
  // The counter restarts so the capture lines count from 1 of captureTotal.
  done = 0;
  for (int person = 0; person < int(ev.people.size()); ++person) {
    for (const auto& path : ev.people[person].live) {
      // A capture as a live frame: detected at the identification's input
      // size, the largest face compared.
      CaptureResult c{person, path, 0, false};
      const cv::Mat picture = analysis::readPhoto(path);
      std::optional<Descriptor> d;
      try {
        if (!picture.empty()) {
          const auto faces = analysis::detectFaces(detector, picture, analysis::FaceEngine::kDetectorInputSize);
          if (!faces.empty()) {
            // The largest face is chosen by box area, width times height.
            const auto& face = *std::max_element(faces.begin(), faces.end(), [](const auto& a, const auto& b) {
              return a.width * a.height < b.width * b.height;
            });
            c.width = face.width;
            d = describer.describe(picture, face);
          }
        }
      } catch (const cv::Exception&) {
        d.reset();
      }
      if (d) {
        c.usable = true;
        usableCaptures.push_back(int(ev.captures.size()));
        captureDescriptors.push_back(*d);
      }
      ev.captures.push_back(c);
      if (progress) progress("capture " + std::to_string(++done) + " of " + std::to_string(captureTotal));
    }
  }

  for (size_t ci = 0; ci < usableCards.size(); ++ci) {
    const int card = usableCards[ci];
    // Each usable card photo yields one attempt per person who has live pictures: genuine against
    // its own person, impostor against every other. Example: two people, each with 2 usable cards
    // and 3 usable captures, give 4 × 2 = 8 attempts (4 genuine, 4 impostor) and 4 × 6 = 24
    // singles.
    for (int person = 0; person < int(ev.people.size()); ++person) {
      if (ev.people[person].live.empty()) continue;  // no attempt without captures
      AttemptResult a;
      a.card = card;
      a.livePerson = person;
      a.genuine = ev.cards[card].person == person;
      // A person whose captures all lacked a face still gets the attempt, left at kNoFace with
      // closestCapture -1, which the rates count as a reject.
      for (size_t li = 0; li < usableCaptures.size(); ++li) {
        const int capture = usableCaptures[li];
        if (ev.captures[capture].person != person) continue;
        const float d = analysis::descriptorDistance(cardDescriptors[ci], captureDescriptors[li]);
        ev.singles.push_back({card, capture, a.genuine, d});
        // The strict comparison keeps the first capture when two lie at the same distance.
        if (d < a.distance) {
          a.distance = d;
          a.closestCapture = capture;
        }
      }
      ev.attempts.push_back(a);
    }
  }
  return ev;
}

}  // namespace zq::faceeval
