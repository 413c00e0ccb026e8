// The face side of the engine: the models, detection on live preview frames
// on a worker thread (the newest result is drawn on every frame), and the
// recent frames with their detections that the identification thread reads.
//
// Detection is paced by need. At rest (no identification) the overlay only
// follows the face: a colour stream is detected a few times a second and the
// infrared stream not at all (its boxes are not drawn). While an
// identification runs, every frame the worker can take is detected, on the
// colour streams and, when its liveness check wants it, the infrared stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "devices/analysis/face_nets.h"
#include "devices/analysis/tfjs_weights.h"

namespace zq::analysis {

/// Start-up codes of the face engine (the result of FIEFCreate).
enum FaceEngineCode : int {
  kFaceEngineReady = 1,           // everything, liveness included
  kDetectorModelUnloadable = 0,   // face detector weights missing or malformed
  kDetectorNetFailed = -1,        // face detector network cannot be built or run
  kFeatureModelUnloadable = -2,   // landmark or descriptor weights missing or malformed
  kFeatureNetFailed = -3,         // landmark or descriptor network cannot be built or run
  kLivenessUnavailable = -4,      // comparison usable; the liveness part cannot start
  kLivenessFailed = -5,           // comparison usable; the liveness part failed while starting
};

/// Model weights, loaded once and shared read-only; each thread builds its own
/// networks from them.
struct FaceModels {
  WeightMap detector, landmarks, descriptor;
};

/// How the detector's input is shaped: the reference pipeline's square
/// (card photos, evaluation), or the picture's own shape padded only to the
/// detector's grid (preview frames: a 4:3 frame costs four fifths).
enum class DetectorInput { kSquare, kFrameShaped };

/// One preview frame that went through detection.
struct FaceObservation {
  cv::Mat picture;              // as shown (turned), BGR, top-down
  std::vector<FaceBox> faces;   // in pixels of `picture`, best first
  uint64_t sequence = 0;        // per stream, counts frames handed in
  std::chrono::steady_clock::time_point time;  // when the frame was handed in, not detected
  int drawParam = 0;            // first overlay parameter (non-zero: boxes drawn)
  int stream = 0;               // second overlay parameter (0 colour, 1 infrared)
};

class FaceEngine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kDetectorInputSize = 320;
  static constexpr size_t kHistoryLength = 8;
  /// The stream number (second overlay parameter) of the infrared camera.
  static constexpr int kInfraredStream = 1;
  /// At rest a colour stream is detected at most once in this interval (5
  /// per second): the boxes still move with the face, at a fraction of the
  /// cost of every frame.
  static constexpr std::chrono::milliseconds kRestInterval{200};
  /// At rest the detector also looks at a smaller picture (two thirds of the
  /// work): a face at the counter fills a good part of the frame, and the
  /// boxes only show where it is. Frames of an identification get the full
  /// input size. (At 224 the tiny detector already misses large faces.)
  static constexpr int kRestDetectorInputSize = 256;
  /// Preview frames go to the detector in their own shape (4:3, 16:9) rather
  /// than padded to a square: the black rows were a quarter of the input of
  /// a 4:3 frame and found nothing.
  static constexpr DetectorInput kFrameInput = DetectorInput::kFrameShaped;

  /// Loads the models of `modelDir`, checks each network on a blank picture and
  /// starts the detection worker. `code` receives the start-up code; the engine
  /// is null unless face detection works (code 1 or -4 or -2/-3 with detection).
  static std::shared_ptr<FaceEngine> create(const std::string& modelDir, int& code);
  ~FaceEngine();
  FaceEngine(const FaceEngine&) = delete;
  FaceEngine& operator=(const FaceEngine&) = delete;

  /// One preview frame as shown (top-down, turned): handed to the worker when
  /// the stream's pace asks for a detection and the worker is free for the
  /// stream, and the newest faces of the stream drawn on it when `drawParam`
  /// is non-zero. `now`: when the frame came. Returns the number of faces drawn.
  int onFrame(cv::Mat& shown, int drawParam, int stream, int thickness, Clock::time_point now = Clock::now());
  /// The same for an upright frame in the preview's bottom-up row order,
  /// drawn in place (rows counted from the bottom), so a frame that is
  /// neither turned nor detected is not copied at all.
  int onBottomUpFrame(cv::Mat& rows, int drawParam, int stream, int thickness, Clock::time_point now = Clock::now());

  /// An identification runs from begin to end: every frame of the colour
  /// streams is detected, and of the infrared stream when `infrared`. Counted,
  /// so that the next identification may begin before the last one ended.
  void beginIdentification(bool infrared);
  void endIdentification();

  /// Newest observations of a stream, oldest first (copies share pixels).
  std::vector<FaceObservation> recent(int stream) const;
  std::vector<FaceBox> latestFaces(int stream) const;
  /// Blocks until the worker has no frame waiting (tests, shutdown).
  void waitIdle();
  std::shared_ptr<const FaceModels> models() const { return models_; }
  /// True when landmarks and descriptors are available for comparison.
  bool canCompare() const { return canCompare_; }

 private:
  FaceEngine(std::shared_ptr<const FaceModels> models, bool canCompare);
  void run();
  int frame(cv::Mat& picture, bool bottomUp, int drawParam, int stream, int thickness, Clock::time_point now);

  struct Stream {
    cv::Mat pending;  // frame waiting for the worker
    bool hasPending = false;
    int drawParam = 0;              // of the pending frame
    uint64_t sequence = 0;          // frames handed in
    uint64_t pendingSequence = 0;   // number of the pending frame
    std::chrono::steady_clock::time_point pendingTime;  // when it was handed in
    std::chrono::steady_clock::time_point lastHanded;   // the newest frame handed to the worker
    bool pendingForIdentification = false;  // handed while an identification ran
    bool handedAny = false;
    std::vector<FaceBox> latest;
    std::deque<FaceObservation> history;
  };

  std::shared_ptr<const FaceModels> models_;
  bool canCompare_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::map<int, Stream> streams_;
  bool busy_ = false;
  bool stopping_ = false;
  int identifications_ = 0;     // running identifications
  bool infraredWanted_ = false;  // by the newest of them
  std::thread worker_;
};

/// Detects faces in a BGR picture of any size, its longer side scaled to the
/// detector's input size.
std::vector<FaceBox> detectFaces(FaceDetectorNet& net, const cv::Mat& bgr, int inputSize,
                                 DetectorInput shape = DetectorInput::kSquare);

/// The process-wide engine behind FIEFCreate / FIEFDrawFacePos / FIEFRelease.
int createFaceEngine(const std::string& modelDir);
std::shared_ptr<FaceEngine> currentFaceEngine();
void releaseFaceEngine();

}  // namespace zq::analysis
