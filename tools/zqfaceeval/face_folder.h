// An evaluation folder and the engine run over it as verifications run.
//
//   FOLDER/PERSON/card/...   card photos of the person (the reader's 102 x 126
//                            pictures, or any portrait), one attempt each
//   FOLDER/PERSON/live/...   live captures of the person: the frames of an attempt
//
// Pictures are JPEG, PNG or BMP files; other files and names starting with
// '.' are left alone. Each card photo is compared with the live captures of
// every person: against the person's own captures a genuine attempt, against
// another person's an impostor attempt. As in a verification, the card
// photo's face is the detector's first, a capture's face is the largest, and
// the attempt's distance is that of its closest capture.
#pragma once

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_identify.h"

namespace zq::faceeval {

struct PersonFolder {
  std::string name;
  std::vector<std::string> cards, live;  // paths, sorted
};

/// The people of `root` in name order. `problems` receives one line per
/// person folder that cannot take part fully (no card photo, no capture).
/// Throws std::runtime_error when `root` is not a readable folder.
std::vector<PersonFolder> readEvaluationFolder(const std::string& root, std::vector<std::string>& problems);

inline constexpr float kNoFace = std::numeric_limits<float>::infinity();

struct CardResult {
  int person = 0;
  std::string path;
  bool usable = false;  // a face was found and described
};
struct CaptureResult {
  int person = 0;
  std::string path;
  float width = 0;      // of the face taken, 0 without one
  bool usable = false;
};
struct AttemptResult {
  int card = 0;         // index into cards
  int livePerson = 0;   // whose captures
  bool genuine = false;
  float distance = kNoFace;  // closest capture; kNoFace when none had a face
  int closestCapture = -1;   // index into captures
};
struct SingleComparison {
  int card = 0, capture = 0;
  bool genuine = false;
  float distance = 0;
};

struct FolderEvaluation {
  std::vector<PersonFolder> people;
  std::vector<CardResult> cards;
  std::vector<CaptureResult> captures;
  std::vector<AttemptResult> attempts;   // usable card photos only
  std::vector<SingleComparison> singles; // every usable card photo against every usable capture

  std::vector<float> genuineDistances() const;
  std::vector<float> impostorDistances() const;
};

/// Progress lines ("card photo 3 of 40") for a long run; may be empty.
using Progress = std::function<void(const std::string&)>;

/// Runs the engine's networks (built from `models`) over the folder.
FolderEvaluation evaluateFolder(std::vector<PersonFolder> people, const analysis::FaceModels& models,
                                const Progress& progress = {});

/// The models of a program folder's models/ (or any folder of the weights).
analysis::FaceModels loadFaceModels(const std::string& modelDir);

}  // namespace zq::faceeval
