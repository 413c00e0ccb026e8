#include "devices/analysis/face_identify.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace zq::analysis {
namespace {

using Clock = std::chrono::steady_clock;

// Below this many pixels a face carries too little for a descriptor worth
// comparing: its features count as not extractable.
constexpr int kMinFaceSide = 24;

cv::Point2f centre(const std::array<cv::Point2f, 68>& p, int first, int last) {
  cv::Point2f sum(0, 0);
  for (int i = first; i <= last; ++i) sum += p[i];
  return sum * (1.f / static_cast<float>(last - first + 1));
}

// A portrait around the face (the card photo's proportions, 102 : 126), or
// the whole picture when there is no face.
cv::Mat portrait(const cv::Mat& picture, const FaceBox* face) {
  if (!face) return picture;
  const float w = face->width * 1.7f, h = w * 126.f / 102.f;
  const float cx = face->x + face->width / 2, cy = face->y + face->height * 0.45f;
  const cv::Rect r = cv::Rect(cvRound(cx - w / 2), cvRound(cy - h / 2), cvRound(w), cvRound(h)) &
                     cv::Rect(0, 0, picture.cols, picture.rows);
  return r.area() > 0 ? picture(r) : picture;
}

}  // namespace

float descriptorDistance(const Descriptor& a, const Descriptor& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += static_cast<double>(a[i] - b[i]) * (a[i] - b[i]);
  return static_cast<float>(std::sqrt(sum));
}

float similarityFromDistance(float distance) { return std::clamp(1.f - 0.75f * distance, 0.f, 1.f); }

FaceDescriber::FaceDescriber(const FaceModels& models)
    : detector_(models.detector), landmarks_(models.landmarks), descriptor_(models.descriptor) {}

std::vector<FaceBox> FaceDescriber::detectInPhoto(const cv::Mat& bgr) {
  // A face that fills the picture is larger than the detector's biggest
  // anchor at its usual input: smaller inputs first, then with a border.
  for (int border : {0, 1}) {
    cv::Mat picture = bgr;
    int pad = 0;
    if (border) {
      pad = std::max(bgr.cols, bgr.rows) / 4;
      cv::copyMakeBorder(bgr, picture, pad, pad, pad, pad, cv::BORDER_REPLICATE);
    }
    for (int size : {160, 224, 320}) {
      auto faces = detectFaces(detector_, picture, size);
      if (faces.empty()) continue;
      for (auto& f : faces) {
        f.x -= static_cast<float>(pad);
        f.y -= static_cast<float>(pad);
      }
      return faces;
    }
  }
  return {};
}

std::optional<Descriptor> FaceDescriber::describe(const cv::Mat& bgr, const FaceBox& box) {
  const cv::Rect image(0, 0, bgr.cols, bgr.rows);
  const cv::Rect faceRect =
      cv::Rect(static_cast<int>(std::floor(box.x)), static_cast<int>(std::floor(box.y)),
               static_cast<int>(std::floor(box.width)), static_cast<int>(std::floor(box.height))) &
      image;
  if (faceRect.width < kMinFaceSide || faceRect.height < kMinFaceSide) return std::nullopt;
  try {
    cv::Mat rgb;
    cv::cvtColor(bgr(faceRect), rgb, cv::COLOR_BGR2RGB);
    auto points = landmarks_.detect(rgb);
    for (auto& p : points) p += cv::Point2f(static_cast<float>(faceRect.x), static_cast<float>(faceRect.y));
    // The reference pipeline's alignment: a square scaled by the eyes-to-mouth
    // distance, placed by the centre of both eyes and the mouth.
    cv::Point2f leftEye = centre(points, 36, 41), rightEye = centre(points, 42, 47), mouth = centre(points, 48, 67);
    // A tilted head is turned upright about the eyes first (the descriptor
    // separates people best on level eyes); the points turn with it.
    cv::Mat upright;  // never a view of `bgr`: the turn must not write into the caller's picture
    const double tilt = std::atan2(rightEye.y - leftEye.y, rightEye.x - leftEye.x) * 180.0 / CV_PI;
    if (std::abs(tilt) > 3.0) {
      const cv::Mat turn = cv::getRotationMatrix2D((leftEye + rightEye) * 0.5f, tilt, 1.0);
      cv::warpAffine(bgr, upright, turn, bgr.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      auto apply = [&](cv::Point2f p) {
        return cv::Point2f(static_cast<float>(turn.at<double>(0, 0) * p.x + turn.at<double>(0, 1) * p.y +
                                              turn.at<double>(0, 2)),
                           static_cast<float>(turn.at<double>(1, 0) * p.x + turn.at<double>(1, 1) * p.y +
                                              turn.at<double>(1, 2)));
      };
      leftEye = apply(leftEye);
      rightEye = apply(rightEye);
      mouth = apply(mouth);
    } else {
      upright = bgr;
    }
    const double eyeToMouth = (cv::norm(mouth - leftEye) + cv::norm(mouth - rightEye)) / 2;
    const int size = static_cast<int>(std::floor(eyeToMouth / 0.45));
    const cv::Point2f ref = (leftEye + rightEye + mouth) * (1.f / 3.f);
    const int x = static_cast<int>(std::floor(std::max(0.0, ref.x - 0.5 * size)));
    const int y = static_cast<int>(std::floor(std::max(0.0, ref.y - 0.43 * size)));
    const cv::Rect aligned = cv::Rect(x, y, size, size) & image;
    if (aligned.width < kMinFaceSide || aligned.height < kMinFaceSide) return std::nullopt;
    cv::cvtColor(upright(aligned), rgb, cv::COLOR_BGR2RGB);
    const Descriptor d = descriptor_.compute(rgb);
    if (!std::all_of(d.begin(), d.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
    return d;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

bool writeJpeg(const cv::Mat& bgr, const std::string& path, int quality) {
  if (bgr.empty() || path.empty()) return false;
  std::vector<uchar> bytes;
  try {
    if (!cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality})) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  const std::string temporary = path + ".part" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

Identifier& Identifier::instance() {
  static Identifier identifier;
  return identifier;
}

Identifier::~Identifier() { stop(); }

bool Identifier::running() const {
  std::lock_guard lock(mutex_);
  return active_;
}

int Identifier::start(std::shared_ptr<FaceEngine> engine, IdentifyRequest request) {
  if (!engine || !engine->canCompare() || !request.callback) return 0;
  std::unique_lock lock(mutex_);
  if (active_) return 0;  // the running identification keeps going; this one is refused
  if (thread_.joinable()) thread_.join();  // a finished one: its final report has returned
  active_ = true;
  cancel_ = false;
  thread_ = std::thread([this, engine = std::move(engine), request = std::move(request)]() mutable {
    run(std::move(engine), std::move(request));
  });
  return 1;
}

void Identifier::stop() {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    cancel_ = true;  // called from our own callback: the thread ends after it
    return;
  }
  cancel_ = true;
  wake_.notify_all();
  std::thread t = std::move(thread_);
  lock.unlock();
  t.join();
}

void Identifier::run(std::shared_ptr<FaceEngine> engine, IdentifyRequest req) {
  const bool colourOn = req.livenessMode == 1 || req.livenessMode == 2;
  const bool infraredOn = req.livenessMode == 1 || req.livenessMode == 3;
  // This engine has no liveness models (FIEFCreate answered -4): a check the
  // caller asks for anyway is never passed, and reads 0 rather than a score.
  const bool livenessPasses = !colourOn && !infraredOn;
  const Clock::time_point started = Clock::now();
  const Clock::time_point deadline = started + std::chrono::seconds(std::max(req.timeoutSeconds, 0));

  cv::Mat newestPicture, bestPicture;
  FaceBox bestFace;
  bool bestHasFace = false;
  float bestSimilarity = -1.f;

  auto finish = [&](float similarity, int state) {
    const bool code = similarity <= -10000.f;
    const float liveness = code ? similarity : 0.f;
    if (!req.livePhotoPath.empty()) {
      const cv::Mat& picture = bestPicture.empty() ? newestPicture : bestPicture;
      if (!picture.empty()) writeJpeg(portrait(picture, bestHasFace ? &bestFace : nullptr), req.livePhotoPath);
    }
    req.callback(similarity, colourOn ? liveness : -1.f, infraredOn ? liveness : -1.f, state);
    std::lock_guard lock(mutex_);
    active_ = false;
  };

  std::unique_ptr<FaceDescriber> describer;
  Descriptor card{};
  {
    cv::Mat photo;
    try {
      if (!req.cardPhoto.empty()) photo = cv::imread(req.cardPhoto, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
      photo.release();
    }
    if (photo.empty()) return finish(kCardPhotoUnloadable, -1);
    try {
      describer = std::make_unique<FaceDescriber>(*engine->models());
    } catch (const std::exception&) {
      return finish(kCardFaceNoFeatures, -1);
    }
    std::vector<FaceBox> faces;
    try {
      faces = describer->detectInPhoto(photo);
    } catch (const cv::Exception&) {
    }
    if (faces.empty()) return finish(kCardFaceNotFound, -1);
    const auto d = describer->describe(photo, faces.front());
    if (!d) return finish(kCardFaceNoFeatures, -1);
    card = *d;
  }

  float last = kLiveFaceNotFound;
  uint64_t lastSequence = 0;
  Clock::time_point lastReport = started;
  bool reported = false;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds), [&] { return cancel_; });
      if (cancel_) break;
    }
    // The newest colour frame detected since the identification began.
    const auto recent = engine->recent(0);
    const FaceObservation* obs = nullptr;
    for (const auto& o : recent)
      if (o.sequence > lastSequence && o.time >= started) obs = &o;
    if (obs) {
      lastSequence = obs->sequence;
      newestPicture = obs->picture;
      float result = kLiveFaceNotFound;
      if (!obs->faces.empty()) {
        // The largest face: the person at the counter, not one passing behind.
        const FaceBox& face = *std::max_element(
            obs->faces.begin(), obs->faces.end(),
            [](const FaceBox& a, const FaceBox& b) { return a.width * a.height < b.width * b.height; });
        const auto d = describer->describe(obs->picture, face);
        result = d ? similarityFromDistance(descriptorDistance(card, *d)) : static_cast<float>(kLiveFaceNoFeatures);
        if (result > bestSimilarity || !bestHasFace) {
          if (result > bestSimilarity) bestSimilarity = result;
          bestPicture = obs->picture;
          bestFace = face;
          bestHasFace = true;
        }
      }
      last = result;
      if (result >= 0 && result >= req.threshold && livenessPasses) return finish(result, 1);
      const auto now = Clock::now();
      if (!reported || now - lastReport >= std::chrono::milliseconds(kReportMilliseconds)) {
        const bool code = result <= -10000.f;
        req.callback(result, colourOn ? (code ? result : 0.f) : -1.f, infraredOn ? (code ? result : 0.f) : -1.f, 0);
        lastReport = now;
        reported = true;
      }
    }
    if (Clock::now() >= deadline) break;
  }
  finish(last, -1);
}

}  // namespace zq::analysis
