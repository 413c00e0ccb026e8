/*
 * Runs face detection on live preview frames on one background thread and keeps each stream's
 * newest boxes and a short history of detected frames. A frame call decides under `mutex_` whether
 * to copy the picture into its stream's single pending slot, then draws the boxes the worker last
 * stored. The worker in `run()` takes the pending slots in turn, detects outside the lock and
 * stores the results back under it. Overlays therefore show the latest finished detection, not one
 * of the frame being drawn. A process-wide engine is created once, handed out by `shared_ptr` and
 * released by swapping it out.
 */
#include "devices/analysis/face_engine.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "devices/analysis/frame_ops.h"

namespace zq::analysis {
namespace {

std::mutex gEngineMutex;
std::shared_ptr<FaceEngine> gEngine;
int gEngineCode = kDetectorModelUnloadable;

}  // namespace

std::vector<FaceBox> detectFaces(FaceDetectorNet& net, const cv::Mat& bgr, int inputSize, DetectorInput shape) {
  // The square input enlarges a smaller picture itself; the frame-shaped one
  // is given the picture at the input's scale either way.
  double scale = static_cast<double>(inputSize) / std::max(bgr.cols, bgr.rows);
  // The square input is never enlarged here: a 200x150 picture at input 320 gives scale 1.6,
  // capped to 1.0, while frame-shaped input enlarges it to 320x240.
  if (shape == DetectorInput::kSquare) scale = std::min(1.0, scale);
  cv::Mat small, rgb;
  if (scale != 1.0) {
    const cv::Size size(std::max(1, static_cast<int>(std::lround(bgr.cols * scale))),
                        std::max(1, static_cast<int>(std::lround(bgr.rows * scale))));
    cv::resize(bgr, small, size, 0, 0, scale < 1.0 ? cv::INTER_AREA : cv::INTER_LINEAR);
  } else {
    small = bgr;
  }
  cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
  auto faces = shape == DetectorInput::kSquare ? net.detect(rgb, inputSize) : net.detectUnpadded(rgb);
  // Maps boxes back to the caller's pixels: a 640x480 picture detected at 320x240 gives backX =
  // backY = 2.
  const float backX = static_cast<float>(bgr.cols) / rgb.cols, backY = static_cast<float>(bgr.rows) / rgb.rows;
  for (auto& f : faces) {
    f.x *= backX;
    f.width *= backX;
    f.y *= backY;
    f.height *= backY;
  }
  return faces;
}

std::shared_ptr<FaceEngine> FaceEngine::create(const std::string& modelDir, int& code) {
  auto models = std::make_shared<FaceModels>();
  try {
    models->detector = WeightMap::load(modelDir, "tiny_face_detector_model");
  } catch (const std::exception&) {
    code = kDetectorModelUnloadable;
    return nullptr;
  }
  // A mid-grey picture exercises each network once, so a network that throws on its first run is
  // reported at start-up and not on a live frame.
  const cv::Mat blank(240, 320, CV_8UC3, cv::Scalar(128, 128, 128));
  try {
    FaceDetectorNet net(models->detector);
    detectFaces(net, blank, kDetectorInputSize);
  } catch (const std::exception&) {
    code = kDetectorNetFailed;
    return nullptr;
  }
  bool features = false;
  try {
    models->landmarks = WeightMap::load(modelDir, "face_landmark_68_model");
    models->descriptor = WeightMap::load(modelDir, "face_recognition_model");
    // Set before the networks run so the generic catch can tell a load failure (code still the
    // caller's value) from a network failure (code already this).
    code = kFeatureNetFailed;
    cv::Mat rgb;
    cv::cvtColor(blank, rgb, cv::COLOR_BGR2RGB);
    LandmarkNet(models->landmarks).detect(rgb);
    DescriptorNet(models->descriptor).compute(rgb);
    features = true;
    // The liveness checks read the detector's boxes of the colour and
    // infrared streams: nothing more to load, so they are ready with it.
    code = kFaceEngineReady;
  } catch (const cv::Exception&) {
    code = kFeatureNetFailed;
  } catch (const std::exception&) {
    if (code != kFeatureNetFailed) code = kFeatureModelUnloadable;
  }
  // The engine is returned even when landmarks or descriptors failed: detection and drawing still
  // work, only comparison is off.
  return std::shared_ptr<FaceEngine>(new FaceEngine(std::move(models), features));
}

FaceEngine::FaceEngine(std::shared_ptr<const FaceModels> models, bool canCompare)
    : models_(std::move(models)), canCompare_(canCompare) {
  // Started last, so every member the worker reads is already initialised.
  worker_ = std::thread([this] { run(); });
}

FaceEngine::~FaceEngine() {
  {
    // `stopping_` is set under the lock so the worker's wait predicate cannot miss it between its
    // check and its sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

int FaceEngine::onFrame(cv::Mat& shown, int drawParam, int stream, int thickness, Clock::time_point now) {
  return frame(shown, false, drawParam, stream, thickness, now);
}

int FaceEngine::onBottomUpFrame(cv::Mat& rows, int drawParam, int stream, int thickness, Clock::time_point now) {
  return frame(rows, true, drawParam, stream, thickness, now);
}

void FaceEngine::beginIdentification(bool infrared) {
  std::lock_guard lock(mutex_);
  ++identifications_;
  infraredWanted_ = infrared;
}

void FaceEngine::endIdentification() {
  std::lock_guard lock(mutex_);
  // An unmatched end does not drive the count negative; infrared is switched off only when the
  // last identification ends.
  if (identifications_ > 0 && --identifications_ == 0) infraredWanted_ = false;
}

int FaceEngine::frame(cv::Mat& picture, bool bottomUp, int drawParam, int stream, int thickness,
                      Clock::time_point now) {
  std::vector<FaceBox> faces;
  bool handed = false;
  {
    std::lock_guard lock(mutex_);
    // The first frame of a stream creates its entry.
    Stream& s = streams_[stream];
    ++s.sequence;
    bool wanted;
    if (stream == kInfraredStream) {
      // Infrared serves the liveness check of a running identification only.
      wanted = identifications_ > 0 && infraredWanted_;
      if (!wanted) s.latest.clear();  // no stale boxes once it is no longer looked at
    } else {
      // At rest a colour stream's first frame is always handed; after that, at 30 frames a second
      // and 200 ms, about one frame in six.
      wanted = identifications_ > 0 || !s.handedAny || now - s.lastHanded >= kRestInterval;
    }
    // One slot per stream: while the worker still holds the last frame, this one is not detected,
    // though it is still drawn on.
    if (wanted && !s.hasPending) {
      s.drawParam = drawParam;
      s.pendingSequence = s.sequence;
      s.pendingTime = now;
      s.lastHanded = now;
      s.handedAny = true;
      s.pendingForIdentification = identifications_ > 0;
      if (bottomUp)
        cv::flip(picture, s.pending, 0);
      else
        picture.copyTo(s.pending);
      s.hasPending = true;
      handed = true;
    }
    // Boxes are copied under the lock and drawn after it is released, so drawing never holds up
    // the worker.
    if (drawParam != 0) faces = s.latest;
  }
  if (handed) wake_.notify_one();
  if (drawParam == 0) return 0;
  for (const auto& f : faces) {
    if (!bottomUp) {
      drawBox(picture, cv::Rect2f(f.x, f.y, f.width, f.height), thickness, kFaceColour);
      continue;
    }
    // Row r of the picture is row (rows - 1 - r) of the bottom-up frame.
    const float top = static_cast<float>(picture.rows - 1 - cvRound(f.y));
    const float bottom = static_cast<float>(picture.rows - 1 - cvRound(f.y + f.height));
    const cv::Point2f corners[4] = {{f.x, top}, {f.x + f.width, top}, {f.x + f.width, bottom}, {f.x, bottom}};
    drawQuad(picture, corners, thickness, kFaceColour);
  }
  return static_cast<int>(faces.size());
}

void FaceEngine::run() {
  // Built from the shared weights for this thread alone, so detection needs no lock.
  FaceDetectorNet net(models_->detector);  // this thread's own network
  std::unique_lock lock(mutex_);
  size_t turn = 0;
  for (;;) {
    wake_.wait(lock, [&] {
      if (stopping_) return true;
      return std::any_of(streams_.begin(), streams_.end(), [](const auto& s) { return s.second.hasPending; });
    });
    if (stopping_) break;
    // Take the streams in turn so that one camera cannot starve another.
    std::vector<int> ready;
    for (const auto& [id, s] : streams_)
      if (s.hasPending) ready.push_back(id);
    // Ids come out of the map in ascending order; the growing `turn` picks the next one modulo how
    // many are ready.
    const int id = ready[turn++ % ready.size()];
    FaceObservation obs;
    obs.picture = streams_[id].pending;  // shares pixels; a new frame gets its own buffer
    // Emptied so that the next `copyTo` in `frame()` allocates a new buffer instead of overwriting
    // pixels this observation shares.
    streams_[id].pending = cv::Mat();
    obs.stream = id;
    obs.drawParam = streams_[id].drawParam;
    obs.sequence = streams_[id].pendingSequence;
    obs.time = streams_[id].pendingTime;
    const int inputSize = streams_[id].pendingForIdentification ? kDetectorInputSize : kRestDetectorInputSize;
    // `busy_` lets `waitIdle()` wait through a detection that is running with the lock released.
    busy_ = true;
    lock.unlock();
    std::vector<FaceBox> faces;
    try {
      faces = detectFaces(net, obs.picture, inputSize, kFrameInput);
    } catch (const cv::Exception&) {
      faces.clear();  // a frame the network cannot take counts as no face
    }
    obs.faces = faces;
    lock.lock();
    Stream& s = streams_[id];
    s.latest = std::move(faces);
    s.history.push_back(std::move(obs));
    while (s.history.size() > kHistoryLength) s.history.pop_front();
    // Cleared only after the results are stored, so a new frame cannot replace the slot while its
    // picture is being detected.
    s.hasPending = false;
    busy_ = false;
    idle_.notify_all();
  }
}

void FaceEngine::waitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] {
    return !busy_ &&
           std::none_of(streams_.begin(), streams_.end(), [](const auto& s) { return s.second.hasPending; });
  });
}

std::vector<FaceObservation> FaceEngine::recent(int stream) const {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(stream);
  if (it == streams_.end()) return {};
  return {it->second.history.begin(), it->second.history.end()};
}

std::vector<FaceBox> FaceEngine::latestFaces(int stream) const {
  std::lock_guard lock(mutex_);
  auto it = streams_.find(stream);
  return it == streams_.end() ? std::vector<FaceBox>{} : it->second.latest;
}

int createFaceEngine(const std::string& modelDir) {
  std::lock_guard lock(gEngineMutex);
  // Repeated creates return the first result; a failed create leaves no engine, so the next call
  // tries again.
  if (gEngine) return gEngineCode;  // a second create keeps the running engine
  int code = kDetectorModelUnloadable;
  gEngine = FaceEngine::create(modelDir, code);
  gEngineCode = code;
  return code;
}

std::shared_ptr<FaceEngine> currentFaceEngine() {
  std::lock_guard lock(gEngineMutex);
  return gEngine;
}

void releaseFaceEngine() {
  std::shared_ptr<FaceEngine> engine;
  {
    std::lock_guard lock(gEngineMutex);
    // Swapped out so the engine's destructor, which joins the worker, never runs while
    // `gEngineMutex` is held.
    engine.swap(gEngine);
    gEngineCode = kDetectorModelUnloadable;
  }
  // The worker stops when the last frame call holding the engine lets go.
}

}  // namespace zq::analysis
