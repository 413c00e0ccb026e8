// The three face networks of the model package, built with OpenCV DNN from
// the TensorFlow.js weights: the tiny face detector, the 68-point landmark
// net and the ResNet face descriptor. Their preprocessing (square padding,
// bilinear resize, mean and scale) is the reference pipeline's, so the
// outputs match it to float rounding.
//
// A cv::dnn::Net is not safe to run from two threads at once: every thread
// builds its own networks from the shared, immutable WeightMap.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "devices/analysis/tfjs_weights.h"

namespace zq::analysis {

/// A face found by the detector, in pixels of the image handed in.
struct FaceBox {
  float x = 0, y = 0, width = 0, height = 0;
  float score = 0;
};

/// Bilinear resize with TensorFlow's sampling (no half-pixel centres, no
/// corner alignment): source = destination × (in / out). Float 3-channel.
cv::Mat tfResizeBilinear(const cv::Mat& src, int outWidth, int outHeight);

/// RGB 8-bit image -> NCHW float blob: zero-padded to a square (at the bottom
/// and right, or centred), resized to `size`, minus `mean`, divided by 255.
cv::Mat makeNetInput(const cv::Mat& rgb, int size, bool centre, const cv::Vec3f& mean);

class FaceDetectorNet {
 public:
  explicit FaceDetectorNet(const WeightMap& weights);
  /// Faces in an RGB 8-bit image; `inputSize` is a multiple of 32. Sorted by
  /// score, overlapping boxes suppressed (IoU > 0.4).
  std::vector<FaceBox> detect(const cv::Mat& rgb, int inputSize = 416, float scoreThreshold = 0.5f);
  /// The same network on the image at its own scale, padded at the bottom and
  /// right only up to the next multiple of 32 in each direction instead of to
  /// a square: a 4:3 frame at 320 is 320 x 256 instead of 320 x 320 (16:9:
  /// 320 x 192), and the boxes come out nearly as the square input's.
  std::vector<FaceBox> detectUnpadded(const cv::Mat& rgb, float scoreThreshold = 0.5f);

 private:
  std::vector<FaceBox> decode(const cv::Mat& out, double toImageX, double toImageY, float scoreThreshold) const;
  cv::dnn::Net net_;
};

class LandmarkNet {
 public:
  explicit LandmarkNet(const WeightMap& weights);
  /// 68 points in pixels of the RGB 8-bit face crop.
  std::array<cv::Point2f, 68> detect(const cv::Mat& rgbCrop);

 private:
  cv::dnn::Net net_;
};

class DescriptorNet {
 public:
  explicit DescriptorNet(const WeightMap& weights);
  /// The 128-value descriptor of an RGB 8-bit face crop (resized to 150 × 150).
  std::array<float, 128> compute(const cv::Mat& rgbCrop);
  /// The descriptors of several crops in one run of the network (one batch):
  /// cheaper than a run each, with the same answers.
  std::vector<std::array<float, 128>> compute(const std::vector<cv::Mat>& rgbCrops);

 private:
  cv::dnn::Net net_;
};

}  // namespace zq::analysis
