#include "devices/analysis/face_identify.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/liveness.h"
#include "platform/fs/safe_file.h"

namespace zq::analysis {
namespace {

using Clock = std::chrono::steady_clock;

// Below this many pixels a face carries too little for a descriptor worth
// comparing: its features count as not extractable.
constexpr int kMinFaceSide = 24;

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

// A straight line from similarity 1 at distance 0 through the operating point
// 0.55 at distance 0.46: on the labelled evaluation set (ID photos against
// live faces) no pair of different people comes that close, and every pair
// of one person's faces does in at least one live view, which is how a
// verification over many frames decides (see docs/face-quality.md).
constexpr float kSimilarityPerDistance = (1.f - 0.55f) / 0.46f;

float similarityFromDistance(float distance) {
  if (!(distance >= 0.f)) return 0.f;  // NaN or negative: no similarity to speak of
  return std::clamp(1.f - kSimilarityPerDistance * distance, 0.f, 1.f);
}

float distanceForSimilarity(float similarity) { return (1.f - similarity) / kSimilarityPerDistance; }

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

std::optional<Descriptor> FaceDescriber::describe(const cv::Mat& bgr, const FaceBox& box, Views views) {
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
    // The chip the network learnt on, upright whatever the head's tilt.
    cv::cvtColor(faceChip(bgr, points), rgb, cv::COLOR_BGR2RGB);
    const Descriptor d = describeChip(rgb, views);
    if (!std::all_of(d.begin(), d.end(), [](float v) { return std::isfinite(v); })) return std::nullopt;
    return d;
  } catch (const cv::Exception&) {
    return std::nullopt;
  }
}

Descriptor FaceDescriber::describeChip(const cv::Mat& rgbChip, Views views) {
  if (views == Views::kChipOnly) return descriptor_.compute(rgbChip);
  // The network describes a face and its mirror image a little differently;
  // the mean of both (as the network's reference library averages flipped
  // copies) keeps a person's views closer together than it moves different
  // people (see docs/face-quality.md). The output is not normalised
  // (norms 1.3-1.5), so neither is the mean.
  cv::Mat mirrored;
  cv::flip(rgbChip, mirrored, 1);
  // One batch of two through the network: one pass over its weights.
  const auto both = descriptor_.compute(std::vector<cv::Mat>{rgbChip, mirrored});
  Descriptor d;
  for (size_t i = 0; i < d.size(); ++i) d[i] = 0.5f * (both[0][i] + both[1][i]);
  return d;
}

cv::Mat faceChip(const cv::Mat& bgr, const std::array<cv::Point2f, 68>& points) {
  // The mean frontal face of the 68-point markup (points 17 to 67, in a unit
  // square), as dlib's face chips use it (Boost Software License); the
  // descriptor network learnt on chips made this way.
  static constexpr double kMeanX[51] = {
      0.000213256, 0.0752622, 0.18113,  0.29077,  0.393397, 0.586856, 0.689483, 0.799124, 0.904991, 0.98004,
      0.490127,    0.490127,  0.490127, 0.490127, 0.36688,  0.426036, 0.490127, 0.554217, 0.613373, 0.121737,
      0.187122,    0.265825,  0.334606, 0.260918, 0.182743, 0.645647, 0.714428, 0.793132, 0.858516, 0.79751,
      0.719335,    0.254149,  0.340985, 0.428858, 0.490127, 0.551395, 0.639268, 0.726104, 0.642159, 0.556721,
      0.490127,    0.423532,  0.338094, 0.290379, 0.428096, 0.490127, 0.552157, 0.689874, 0.553364, 0.490127,
      0.42689};
  static constexpr double kMeanY[51] = {
      0.106454, 0.038915, 0.0187482, 0.0344891, 0.0773906, 0.0773906, 0.0344891, 0.0187482, 0.038915, 0.106454,
      0.203352, 0.307009, 0.409805,  0.515625,  0.587326,  0.609345,  0.628106,  0.609345,  0.587326, 0.216423,
      0.178758, 0.179852, 0.231733,  0.245099,  0.244077,  0.231733,  0.179852,  0.178758,  0.216423, 0.244077,
      0.245099, 0.780233, 0.745405,  0.727388,  0.742578,  0.727388,  0.745405,  0.780233,  0.864805, 0.902192,
      0.909281, 0.902192, 0.864805,  0.784792,  0.778746,  0.785343,  0.778746,  0.784792,  0.824182, 0.831803,
      0.824182};
  // Least-squares similarity transform (turn, scale, shift) from the nose,
  // eyes and mouth (not the eyebrows, not the lower lip, which move with the
  // expression) onto the mean face with a quarter of its size as margin.
  std::vector<cv::Point2d> from, to;
  for (int i = 27; i < 68; ++i) {
    if ((i >= 55 && i <= 59) || i >= 65) continue;
    from.emplace_back(points[i].x, points[i].y);
    to.emplace_back((kChipPadding + kMeanX[i - 17]) / (1 + 2 * kChipPadding) * kChipSize,
                    (kChipPadding + kMeanY[i - 17]) / (1 + 2 * kChipPadding) * kChipSize);
  }
  cv::Point2d mf(0, 0), mt(0, 0);
  for (size_t i = 0; i < from.size(); ++i) mf += from[i], mt += to[i];
  mf *= 1.0 / static_cast<double>(from.size());
  mt *= 1.0 / static_cast<double>(to.size());
  double a = 0, b = 0, n = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    const cv::Point2d f = from[i] - mf, t = to[i] - mt;
    a += f.x * t.x + f.y * t.y;
    b += f.x * t.y - f.y * t.x;
    n += f.x * f.x + f.y * f.y;
  }
  if (n <= 0) throw cv::Exception(cv::Error::StsBadArg, "landmarks in one point", __func__, __FILE__, __LINE__);
  const double c = a / n, s = b / n;  // scale × cos, scale × sin
  cv::Matx23d m(c, -s, mt.x - (c * mf.x - s * mf.y), s, c, mt.y - (s * mf.x + c * mf.y));

  // Shrinking by interpolation alone would alias: a large face is first
  // scaled down by area to about the chip's scale.
  cv::Mat source = bgr;
  const double scale = std::hypot(c, s);
  if (scale < 0.9) {
    cv::Matx23d back;
    cv::invertAffineTransform(m, back);
    std::vector<cv::Point2f> corners;
    for (cv::Point2d q : {cv::Point2d(0, 0), cv::Point2d(kChipSize, 0), cv::Point2d(0, kChipSize),
                          cv::Point2d(kChipSize, kChipSize)})
      corners.emplace_back(static_cast<float>(back(0, 0) * q.x + back(0, 1) * q.y + back(0, 2)),
                           static_cast<float>(back(1, 0) * q.x + back(1, 1) * q.y + back(1, 2)));
    const cv::Rect region = (cv::boundingRect(corners) + cv::Size(4, 4) - cv::Point(2, 2)) &
                            cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (region.width > 1 && region.height > 1) {
      const cv::Size smaller(std::max(1, cvRound(region.width * scale)), std::max(1, cvRound(region.height * scale)));
      cv::resize(bgr(region), source, smaller, 0, 0, cv::INTER_AREA);
      const double kx = static_cast<double>(smaller.width) / region.width;
      const double ky = static_cast<double>(smaller.height) / region.height;
      // chip = m × (region origin + small / k)
      m = cv::Matx23d(m(0, 0) / kx, m(0, 1) / ky, m(0, 2) + m(0, 0) * region.x + m(0, 1) * region.y,
                      m(1, 0) / kx, m(1, 1) / ky, m(1, 2) + m(1, 0) * region.x + m(1, 1) * region.y);
    }
  }
  cv::Mat chip;
  cv::warpAffine(source, chip, m, cv::Size(kChipSize, kChipSize), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return chip;
}

namespace {

// The folder of the live photo. A link at the folder's own name is refused
// (a planted link must not carry the photo out of the records); the folders
// above it are the caller's, as is its choice of where they lie.
zq::fs::UniqueFd openPhotoFolder(const std::string& folder, std::error_code& ec) {
  if (folder.empty()) return zq::fs::openTrustedDir(".", false, 0, ec);
  const auto [parent, leaf] = zq::fs::splitPath(folder);
  if (leaf.empty() || leaf == "." || leaf == "..") return zq::fs::openTrustedDir(folder, false, 0, ec);
  zq::fs::UniqueFd above = zq::fs::openTrustedDir(parent.empty() ? std::string(".") : parent, false, 0, ec);
  if (!above) return {};
  return zq::fs::openDirBelow(above.get(), leaf, false, 0, ec);
}

}  // namespace

bool writeJpeg(const cv::Mat& bgr, const std::string& path, int quality) {
  if (bgr.empty() || path.empty()) return false;
  const auto [folder, name] = zq::fs::splitPath(path);
  if (name.empty() || name == "." || name == "..") return false;
  std::vector<uchar> bytes;
  try {
    if (!cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality})) return false;
  } catch (const cv::Exception&) {
    return false;
  }
  std::error_code ec;
  const zq::fs::UniqueFd dir = openPhotoFolder(folder, ec);
  if (!dir) return false;
  // A temporary file beside it, renamed over the name: a reader never sees
  // half a picture, and a link or FIFO planted at the name is replaced, not
  // followed or opened. Owner-only: it is a picture of a person.
  zq::fs::AtomicFile file(dir.get(), name, zq::fs::kPrivateFileMode, ec);
  if (ec) return false;
  return zq::fs::writeAll(file.fd(), std::as_bytes(std::span(bytes.data(), bytes.size())), ec) && file.commit(ec);
}

cv::Mat readPhoto(const std::string& path) {
  if (path.empty()) return {};
  // A FIFO or device at the name would block the read for ever: regular
  // files only, and no more than a photo can sensibly be.
  constexpr std::size_t kMaxPhotoBytes = 32u << 20;
  std::error_code ec;
  const zq::fs::UniqueFd fd = zq::fs::openRegularForRead(path, false, ec);
  std::vector<std::byte> bytes;
  if (!fd || !zq::fs::readAll(fd.get(), kMaxPhotoBytes, bytes, ec) || bytes.empty()) return {};
  try {
    return cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, reinterpret_cast<uchar*>(bytes.data())), cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
    return {};
  }
}

Identifier& Identifier::instance() {
  static Identifier identifier;
  return identifier;
}

Identifier::~Identifier() { shutdown(); }

bool Identifier::running() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void Identifier::ensureWorker() {
  if (worker_.joinable()) return;
  const uint64_t generation = ++generation_;
  worker_ = std::thread([this, generation] { work(generation); });
  workerId_ = worker_.get_id();
}

int Identifier::start(std::shared_ptr<FaceEngine> engine, IdentifyRequest request) {
  if (!engine || !engine->canCompare() || !request.callback) return 0;
  std::unique_lock lock(mutex_);
  if (active_ && finishing_ && std::this_thread::get_id() != workerId_) {
    // The running one has sent its final report and is only returning from
    // it: a caller that starts the next card on that report must not be
    // refused for that moment.
    done_.wait(lock, [&] { return !active_ || !finishing_; });
  }
  if (active_) return 0;  // the running identification keeps going; this one is refused
  ensureWorker();
  // From here on every frame counts: the engine detects at full rate before
  // this returns, so no frame of the identification is left to the rest pace.
  engine->beginIdentification(LivenessChecks(request.livenessMode).infraredOn());
  job_ = Job{std::move(engine), std::move(request)};
  active_ = true;
  finishing_ = false;
  cancel_ = false;
  wake_.notify_all();
  return 1;
}

void Identifier::prepare(std::shared_ptr<FaceEngine> engine) {
  if (!engine || !engine->canCompare()) return;
  std::lock_guard lock(mutex_);
  ensureWorker();
  warmUp_ = std::move(engine);
  wake_.notify_all();
}

void Identifier::stop() {
  std::unique_lock lock(mutex_);
  if (!active_) return;
  cancel_ = true;
  wake_.notify_all();
  if (std::this_thread::get_id() == workerId_) return;  // from our own callback: ends after it
  done_.wait(lock, [&] { return !active_; });
}

void Identifier::shutdown() {
  stop();
  std::unique_lock lock(mutex_);
  if (!worker_.joinable() || std::this_thread::get_id() == workerId_) return;
  quitGeneration_ = generation_;
  wake_.notify_all();
  std::thread worker = std::move(worker_);
  workerId_ = {};
  lock.unlock();
  worker.join();
}

bool Identifier::ensureDescriber(const FaceEngine& engine) {
  // Building the three networks costs tens of milliseconds and their first
  // run as much again: keep them for the next card while the models stay.
  if (describer_ && describerModels_ == engine.models()) return true;
  describer_.reset();
  describerModels_.reset();
  try {
    describer_ = std::make_unique<FaceDescriber>(*engine.models());
    describerModels_ = engine.models();
    return true;
  } catch (const std::exception&) {
    describer_.reset();
    return false;
  }
}

void Identifier::work(uint64_t generation) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return quitGeneration_ >= generation || job_ || warmUp_; });
    if (quitGeneration_ >= generation) break;
    if (job_) {
      Job job = std::move(*job_);
      job_.reset();
      reportedFinal_ = false;
      lock.unlock();
      try {
        run(*job.engine, job.request);
      } catch (const std::exception&) {
        // run() reports before anything can throw past it; if something did,
        // the identification is over all the same and a new one may start.
      }
      lock.lock();
      if (!reportedFinal_) {
        job.engine->endIdentification();
        active_ = false;
        finishing_ = false;
        done_.notify_all();
      }
      lock.unlock();
      job = Job{};  // the engine may go as soon as its identification is over
      lock.lock();
      continue;
    }
    std::shared_ptr<FaceEngine> engine = std::move(warmUp_);
    lock.unlock();
    try {
      if (ensureDescriber(*engine)) {
        // One run of each network on a blank picture: the first inference
        // allocates its buffers, which a card should not wait for.
        const cv::Mat blank(126, 102, CV_8UC3, cv::Scalar(128, 128, 128));
        describer_->detectInPhoto(blank);
        describer_->describe(blank, FaceBox{10, 10, 80, 100, 1});
      }
    } catch (const std::exception&) {
    }
    engine.reset();
    lock.lock();
  }
  lock.unlock();
  describer_.reset();
  describerModels_.reset();
}

void Identifier::run(FaceEngine& engine, IdentifyRequest& req) {
  LivenessChecks liveness(req.livenessMode);
  const bool colourOn = liveness.colourOn(), infraredOn = liveness.infraredOn();
  const Clock::time_point started = Clock::now();
  const Clock::time_point deadline = started + std::chrono::seconds(std::max(req.timeoutSeconds, 0));

  cv::Mat newestPicture, bestPicture;
  FaceBox bestFace;
  bool bestHasFace = false;
  float bestSimilarity = -1.f;

  // An enabled check carries the similarity's code when there was nothing to
  // compare (no card face, no live face), otherwise its score so far.
  auto report = [&](float similarity, int state) {
    const bool code = similarity <= -10000.f;
    req.callback(similarity, colourOn ? (code ? similarity : liveness.colourScore()) : -1.f,
                 infraredOn ? (code ? similarity : liveness.infraredScore()) : -1.f, state);
  };
  auto finish = [&](float similarity, int state) {
    if (!req.livePhotoPath.empty()) {
      const cv::Mat& picture = bestPicture.empty() ? newestPicture : bestPicture;
      if (!picture.empty()) writeJpeg(portrait(picture, bestHasFace ? &bestFace : nullptr), req.livePhotoPath);
    }
    engine.endIdentification();  // back to the rest pace: no frame is needed any more
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;  // from here on a new start waits for this report to return
    }
    report(similarity, state);
    std::lock_guard lock(mutex_);
    active_ = false;
    finishing_ = false;
    reportedFinal_ = true;
    done_.notify_all();
  };

  Descriptor card{};
  {
    const cv::Mat photo = readPhoto(req.cardPhoto);
    if (photo.empty()) return finish(kCardPhotoUnloadable, -1);
    if (!ensureDescriber(engine)) return finish(kCardFaceNoFeatures, -1);
    std::vector<FaceBox> faces;
    try {
      faces = describer_->detectInPhoto(photo);
    } catch (const cv::Exception&) {
    }
    if (faces.empty()) return finish(kCardFaceNotFound, -1);
    const auto d = describer_->describe(photo, faces.front());
    if (!d) return finish(kCardFaceNoFeatures, -1);
    card = *d;
  }

  float last = kLiveFaceNotFound;
  uint64_t lastSequence = 0, lastInfrared = 0;
  Clock::time_point lastReport = started;
  bool reported = false;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds), [&] { return cancel_; });
      if (cancel_) break;
    }
    // Every frame detected since the identification began feeds the liveness
    // checks; the newest colour one is compared.
    auto sample = [](const FaceObservation& o) {
      LivenessSample s{o.time, o.picture.size(), {}};
      for (const auto& f : o.faces) s.faces.emplace_back(f.x, f.y, f.width, f.height);
      return s;
    };
    if (infraredOn) {
      for (const auto& o : engine.recent(1))
        if (o.sequence > lastInfrared && o.time >= started) {
          liveness.addInfrared(sample(o));
          lastInfrared = o.sequence;
        }
    }
    const auto recent = engine.recent(0);
    const FaceObservation* obs = nullptr;
    for (const auto& o : recent)
      if (o.sequence > lastSequence && o.time >= started) {
        liveness.addColour(sample(o));
        obs = &o;
      }
    if (obs) {
      lastSequence = obs->sequence;
      newestPicture = obs->picture;
      float result = kLiveFaceNotFound;
      if (!obs->faces.empty()) {
        // The largest face: the person at the counter, not one passing behind.
        const FaceBox& face = *std::max_element(
            obs->faces.begin(), obs->faces.end(),
            [](const FaceBox& a, const FaceBox& b) { return a.width * a.height < b.width * b.height; });
        const auto d = describer_->describe(obs->picture, face, kLiveViews);
        result = d ? similarityFromDistance(descriptorDistance(card, *d)) : static_cast<float>(kLiveFaceNoFeatures);
        if (result > bestSimilarity || !bestHasFace) {
          if (result > bestSimilarity) bestSimilarity = result;
          bestPicture = obs->picture;
          bestFace = face;
          bestHasFace = true;
        }
      }
      last = result;
      // The card's face was seen (on this or an earlier frame of this
      // identification) and every enabled liveness check holds.
      if (bestSimilarity >= 0 && bestSimilarity >= req.threshold && liveness.passed())
        return finish(bestSimilarity, 1);
      const auto now = Clock::now();
      if (!reported || now - lastReport >= std::chrono::milliseconds(kReportMilliseconds)) {
        report(result, 0);
        lastReport = now;
        reported = true;
      }
    }
    if (Clock::now() >= deadline) break;
  }
  finish(last, -1);
}

}  // namespace zq::analysis
