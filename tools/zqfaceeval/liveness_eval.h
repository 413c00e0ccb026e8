// Attack evaluation of the liveness checks: recorded presentations played
// to the SDK as cameras (slot 2 the colour camera, slot 3 the infrared one),
// one identification each with the program's liveness mode, counted per
// folder as attack presentation classification errors (APCER: attacks
// accepted) and bona fide presentation classification errors (BPCER: live
// people rejected).
//
//   FOLDER/bona-fide/CLIP.EXT      live people (the bona fide presentations)
//   FOLDER/ATTACK/CLIP.EXT         one folder per kind of attack (print, screen, ...)
//   FOLDER/.../CLIP.ir.EXT         the infrared camera's recording of CLIP.EXT,
//                                  needed when the mode runs the infrared check
//
// Any video file GStreamer decodes is a clip; it loops while the check runs.
// The comparison threshold is 0 (any face seen matches the card photo), so
// that only the liveness checks decide.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zq::faceeval {

/// The bona fide folder's name.
inline constexpr char kBonaFideFolder[] = "bona-fide";

struct Presentation {
  std::string name;
  bool clips = false;     // colour and infrared are files (else virtual scene names)
  std::string colour;
  std::string infrared;   // empty: none recorded
};

struct PresentationKind {
  std::string name;
  bool bonaFide = false;
  std::vector<Presentation> presentations;
};

/// The built-in example on the virtual scenes: the live holder (`face` and
/// `infrared`), a photo print held up (`face-photo`; in infrared the print
/// shows the face, as laser toner does: `infrared`) and a screen replaying
/// the holder (the replay moves like a live face: `face`; in infrared a dark
/// panel: `infrared-screen`).
std::vector<PresentationKind> builtInPresentations();

/// The presentations of a clip folder, in name order (bona fide first).
/// `problems` receives files that are not used. Throws std::runtime_error
/// when `root` is not a readable folder.
std::vector<PresentationKind> readClipFolder(const std::string& root, std::vector<std::string>& problems);

/// A clip file as a camera: a GStreamer description that plays it; empty
/// when the path holds a character the description or the camera list
/// would read as its own (runPresentations links every clip under a plain
/// name first).
std::string clipCamera(const std::string& path);

struct PresentationResult {
  std::string name;
  bool ran = false;         // false: not run (`problem` says why)
  bool accepted = false;    // the identification passed
  bool faceSeen = false;
  float colourScore = -1, infraredScore = -1;  // of the final report
  std::string problem;
};

struct KindResult {
  std::string name;
  bool bonaFide = false;
  std::vector<PresentationResult> presentations;
  std::size_t ran() const;
  std::size_t accepted() const;
  std::size_t withoutFace() const;
};

struct LivenessRun {
  int mode = 2;             // liveness mode: 1 colour and infrared, 2 colour, 3 infrared
  int timeoutSeconds = 5;   // of each identification
  std::string cardPhoto;    // any portrait with a face
};

using LivenessProgress = std::function<void(const std::string&)>;

/// Runs every presentation through the SDK. Throws std::runtime_error when
/// the face engine cannot start with its liveness part.
std::vector<KindResult> runPresentations(const std::vector<PresentationKind>& kinds, const LivenessRun& run,
                                         const LivenessProgress& progress = {});

}  // namespace zq::faceeval
