// Face identification: the card photo's face against the live colour faces
// that the preview hands to the engine, on a thread of its own, with the
// liveness checks of liveness.h on the colour and infrared faces.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "devices/analysis/face_engine.h"
#include "devices/analysis/face_nets.h"

namespace zq::analysis {

using Descriptor = std::array<float, 128>;

/// Codes that travel in place of a similarity (and of an enabled liveness
/// score that could not be measured).
enum IdentifyCode : int {
  kCardPhotoUnloadable = -10001,
  kCardFaceNotFound = -10002,
  kCardFaceNoFeatures = -10003,
  kLiveFaceNotFound = -20001,
  kLiveFaceNoFeatures = -20002,
};

/// Euclidean distance of two descriptors.
float descriptorDistance(const Descriptor& a, const Descriptor& b);

/// Similarity 0..1 from a descriptor distance: 1 - (0.45 / 0.46) d, clamped;
/// 0 for a distance that is not a number. The library's operating point 0.55
/// sits at distance 0.46, below every impostor pair of the labelled
/// evaluation set and above the closest live view of every genuine face pair
/// (calibration in the README).
float similarityFromDistance(float distance);
/// The distance at which similarityFromDistance gives `similarity`.
float distanceForSimilarity(float similarity);

/// The face as the descriptor network takes it: a kChipSize square chip in
/// which a similarity transform (turn, scale, shift) has put the 68 landmarks
/// (`points`, in pixels of `bgr`) nearest a mean frontal face, with
/// kChipPadding of the face's size as margin on every side. A tilted head
/// comes out upright; outside the picture the edge pixels repeat.
constexpr int kChipSize = 150;
constexpr double kChipPadding = 0.25;
cv::Mat faceChip(const cv::Mat& bgr, const std::array<cv::Point2f, 68>& points);

/// The descriptor side of one thread: detector (for card photos), landmarks
/// and descriptor networks of its own.
class FaceDescriber {
 public:
  explicit FaceDescriber(const FaceModels& models);

  /// Faces of a photo of any size. A small photo (an ID photo is 102 × 126)
  /// is tried at several detector inputs and with a border, because the
  /// detector sees a face that fills the whole picture poorly.
  std::vector<FaceBox> detectInPhoto(const cv::Mat& bgr);
  /// Which views of the face chip the network describes.
  enum class Views {
    /// The mean of the network's answers for the chip and for its mirror
    /// image (one batch of two): a chip and its mirror image have the same
    /// descriptor. The card photo's, once per identification.
    kChipAndMirror,
    /// The network's single answer for the chip: half the work, but a
    /// person's views spread wider (kept for measuring; see kLiveViews).
    kChipOnly,
  };
  /// The descriptor of a detected face: landmarks on the box, then the face
  /// chip (faceChip) they align, described by describeChip. Empty when the
  /// face is under 24 pixels or outside the picture.
  std::optional<Descriptor> describe(const cv::Mat& bgr, const FaceBox& box, Views views = Views::kChipAndMirror);
  /// The descriptor of an RGB face chip.
  Descriptor describeChip(const cv::Mat& rgbChip, Views views = Views::kChipAndMirror);

 private:
  FaceDetectorNet detector_;
  LandmarkNet landmarks_;
  DescriptorNet descriptor_;
};

/// What FIEFStartIdentifyThread asks for.
struct IdentifyRequest {
  std::string cardPhoto;
  float threshold = 0.55f;  // on the similarity scale above
  int livenessMode = 0;     // 0 none, 1 colour and infrared, 2 colour, 3 infrared
  int timeoutSeconds = 0;
  std::string livePhotoPath;  // empty: no live photo is written
  void (*callback)(float, float, float, int) = nullptr;
};

/// One identification at a time, on one worker thread kept from the first
/// start (or prepare) until shutdown: a thread per identification would leave
/// the allocator an arena per thread, and the networks are built once. It
/// passes once a colour face reached the threshold and every liveness check
/// the mode asks for has passed; every report carries the checks' scores.
/// start() refuses (0) while one runs, but once the final report is on its
/// way it waits for that to return; stop() ends a running one early, which
/// still sends its single final report (failed, with the last result) before
/// stop() returns.
class Identifier {
 public:
  static Identifier& instance();
  ~Identifier();

  /// 1 started; 0 refused (no engine that can compare, no callback, or an
  /// identification already running).
  int start(std::shared_ptr<FaceEngine> engine, IdentifyRequest request);
  void stop();
  /// stop(), then ends the worker and frees its networks (the engine is going).
  void shutdown();
  /// Starts the worker and has it build and run its networks once, so the
  /// first card does not pay for that.
  void prepare(std::shared_ptr<FaceEngine> engine);
  bool running() const;

  /// How each live face is described; the card photo's face always with its
  /// mirror image. The chip alone would halve the descriptor's work per live
  /// frame, but it rejects more genuine single comparisons and brings mirrored
  /// impostor views closer than the operating distance, so live faces keep
  /// the mean as well (the similarity scale is calibrated for it).
  static constexpr FaceDescriber::Views kLiveViews = FaceDescriber::Views::kChipAndMirror;

  /// Tests: how long the thread waits between looks at the newest frames.
  static constexpr int kPollMilliseconds = 10;
  /// Intermediate reports come at most this often.
  static constexpr int kReportMilliseconds = 200;

 private:
  struct Job {
    std::shared_ptr<FaceEngine> engine;
    IdentifyRequest request;
  };
  void ensureWorker();  // with mutex_ held
  void work(uint64_t generation);
  void run(FaceEngine& engine, IdentifyRequest& request);
  bool ensureDescriber(const FaceEngine& engine);

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the worker: a job, a warm-up, a cancel or the end
  std::condition_variable done_;  // callers: the final report has returned
  std::thread worker_;
  std::thread::id workerId_;
  uint64_t generation_ = 0;       // of the newest worker
  uint64_t quitGeneration_ = 0;   // workers up to this one end
  std::optional<Job> job_;
  std::shared_ptr<FaceEngine> warmUp_;
  bool active_ = false;
  bool finishing_ = false;  // the final report is being sent
  bool cancel_ = false;
  bool reportedFinal_ = false;  // the current job's final report has returned
  // Used by the worker only.
  std::unique_ptr<FaceDescriber> describer_;
  std::shared_ptr<const FaceModels> describerModels_;
};

/// Writes a picture as a JPEG file whatever the path's extension, owner-only
/// (0600): through a temporary file beside it, renamed over the name, so a
/// reader never sees half a picture and a link or FIFO at the name is replaced
/// rather than followed; a link at the name of the photo's folder is refused.
bool writeJpeg(const cv::Mat& bgr, const std::string& path, int quality = 90);

/// Reads a photo file (any format OpenCV decodes) as BGR; empty when it is
/// missing, not a regular file (a FIFO would block), too large or undecodable.
cv::Mat readPhoto(const std::string& path);

}  // namespace zq::analysis
