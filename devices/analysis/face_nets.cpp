/*
 * Builds three OpenCV dnn networks for face work (a box detector, a 68-point landmark model and a
 * 128-value descriptor) layer by layer from TensorFlow weight tensors, and runs them on the CPU.
 * NetBuilder turns TF filter and weight layouts into OpenCV blobs and wires each new layer to the
 * ids of earlier ones. makeNetInput pads a picture to a square, resizes it the way TensorFlow
 * does, subtracts a per-channel mean and divides by 255 into an NCHW blob. The detector decodes
 * its anchor grid and suppresses overlaps; the landmark and descriptor nets map their outputs back
 * to the crop. Each call sets the member network's input and then runs it forward, so one object
 * serves one call at a time.
 */
#include "devices/analysis/face_nets.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace zq::analysis {
namespace {

using cv::dnn::LayerParams;

// Builds a cv::dnn::Net layer by layer from TensorFlow tensors.
class NetBuilder {
 public:
  // Naming the inputs makes layer id 0, kInput below, the network's input, which the first layer
  // of each network connects to.
  explicit NetBuilder(const WeightMap& w) : w_(w) { net_.setInputsNames({"input"}); }

  // Regular convolution from TF filters (kh, kw, in, out). `scale`/`shift`
  // optionally fold a following per-channel affine layer into it.
  int conv(int in, const std::string& filters, const std::string& bias, int stride, const std::string& pad,
           const Tensor* scale = nullptr, const Tensor* shift = nullptr) {
    // TF stores filters as (kh, kw, in, out) and OpenCV wants (out, in, kh, kw). For example kw 3,
    // ci 8, co 16, the TF element y 1, x 2, i 0, o 3 sits at ((1*3+2)*8+0)*16+3 = 643.
    const Tensor& f = w_.get(filters);
    if (f.shape.size() != 4) throw std::runtime_error(filters + ": not a 4-D filter");
    const int kh = f.shape[0], kw = f.shape[1], ci = f.shape[2], co = f.shape[3];
    cv::Mat weights({co, ci, kh, kw}, CV_32F);
    auto* dst = weights.ptr<float>();
    for (int o = 0; o < co; ++o)
      for (int i = 0; i < ci; ++i)
        for (int y = 0; y < kh; ++y)
          for (int x = 0; x < kw; ++x) {
            float v = f.data[((static_cast<size_t>(y) * kw + x) * ci + i) * co + o];
            // Folding: scale*(w*x + b) + shift equals (scale*w)*x + (scale*b + shift), so the
            // weights take the scale here and the bias takes both below; shift is dereferenced
            // whenever scale is given.
            if (scale) v *= scale->data[o];
            dst[((static_cast<size_t>(o) * ci + i) * kh + y) * kw + x] = v;
          }
    cv::Mat b(1, co, CV_32F, cv::Scalar(0));
    if (!bias.empty()) {
      const Tensor& t = w_.get(bias, co);
      for (int o = 0; o < co; ++o) b.at<float>(o) = t.data[o];
    }
    if (scale)
      for (int o = 0; o < co; ++o) b.at<float>(o) = b.at<float>(o) * scale->data[o] + shift->data[o];
    return addConv(in, weights, b, kh, kw, co, 1, stride, pad);
  }

  // Depthwise 3x3 (no bias) followed by a pointwise convolution with bias.
  int separable(int in, const std::string& prefix, int stride) {
    // Only the first three dimensions are read, so each channel gets a single kh×kw filter; with
    // group equal to the channel count each output channel sees only its own input channel.
    const Tensor& d = w_.get(prefix + "/depthwise_filter");
    const int kh = d.shape[0], kw = d.shape[1], c = d.shape[2];
    cv::Mat dw({c, 1, kh, kw}, CV_32F);
    auto* dst = dw.ptr<float>();
    for (int ch = 0; ch < c; ++ch)
      for (int y = 0; y < kh; ++y)
        for (int x = 0; x < kw; ++x) dst[(static_cast<size_t>(ch) * kh + y) * kw + x] = d.data[(y * kw + x) * c + ch];
    const int depthwise = addConv(in, dw, cv::Mat(), kh, kw, c, c, stride, "SAME");
    return conv(depthwise, prefix + "/pointwise_filter", prefix + "/bias", 1, "SAME");
  }

  int relu(int in, float slope = 0.f) {
    LayerParams lp;
    // A slope of 0 leaves the plain ReLU; the detector passes 0.1 for a leaky one.
    if (slope != 0.f) lp.set("negative_slope", slope);
    return add("ReLU", lp, {in});
  }

  int pool(int in, const std::string& kind, int kernel, int stride, const std::string& pad) {
    LayerParams lp;
    lp.set("pool", kind);
    lp.set("kernel_size", kernel);
    lp.set("stride", stride);
    // Any other pad value sets no padding, which is TF's VALID; ceil_mode false rounds the output
    // size down.
    if (pad == "SAME") lp.set("pad_mode", "SAME");
    lp.set("ceil_mode", false);
    return add("Pooling", lp, {in});
  }

  int globalAverage(int in) {
    LayerParams lp;
    lp.set("pool", "ave");
    lp.set("global_pooling", true);
    return add("Pooling", lp, {in});
  }

  int sum(const std::vector<int>& inputs) {
    LayerParams lp;
    lp.set("operation", "sum");
    return add("Eltwise", lp, inputs);
  }

  // Zero padding, NCHW: (channels after, rows after, columns after).
  int padEnd(int in, int channels, int rows, int cols) {
    LayerParams lp;
    // Pairs of (before, after) for N, C, H and W, so only the ends of channels, rows and columns
    // grow.
    const int pads[8] = {0, 0, 0, channels, 0, rows, 0, cols};
    lp.set("paddings", cv::dnn::DictValue::arrayInt(pads, 8));
    lp.set("value", 0.0);
    return add("Padding", lp, {in});
  }

  // Fully connected from TF weights (in, out), optional bias.
  int dense(int in, const std::string& weights, const std::string& bias) {
    const Tensor& t = w_.get(weights);
    const int ni = t.shape[0], no = t.shape[1];
    // InnerProduct wants (out, in), the transpose of TF's (in, out) matrix.
    cv::Mat wt(no, ni, CV_32F);
    for (int i = 0; i < ni; ++i)
      for (int o = 0; o < no; ++o) wt.at<float>(o, i) = t.data[static_cast<size_t>(i) * no + o];
    LayerParams lp;
    lp.set("num_output", no);
    lp.set("bias_term", !bias.empty());
    lp.blobs.push_back(wt);
    if (!bias.empty()) {
      const Tensor& b = w_.get(bias, no);
      // The clone gives the layer its own copy instead of a header over the tensor's memory.
      lp.blobs.push_back(cv::Mat(1, no, CV_32F, const_cast<float*>(b.data.data())).clone());
    }
    return add("InnerProduct", lp, {in});
  }

  cv::dnn::Net take() {
    net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // Moving the net out leaves the builder with an empty one, so take is called once, after the
    // last layer.
    return std::move(net_);
  }

 private:
  int addConv(int in, const cv::Mat& weights, const cv::Mat& bias, int kh, int kw, int co, int group, int stride,
              const std::string& pad) {
    LayerParams lp;
    lp.set("kernel_h", kh);
    lp.set("kernel_w", kw);
    lp.set("stride_h", stride);
    lp.set("stride_w", stride);
    lp.set("num_output", co);
    lp.set("group", group);
    lp.set("bias_term", !bias.empty());
    if (pad == "SAME") lp.set("pad_mode", "SAME");
    lp.blobs.push_back(weights);
    if (!bias.empty()) lp.blobs.push_back(bias);
    return add("Convolution", lp, {in});
  }

  int add(const std::string& type, LayerParams& lp, const std::vector<int>& inputs) {
    // A running counter keeps names unique, such as "ReLU3" after two earlier layers.
    const std::string name = type + std::to_string(++count_);
    lp.name = name;
    lp.type = type;
    const int id = net_.addLayer(name, type, lp);
    // Output 0 of each listed layer feeds input i of the new one, in the order given.
    for (size_t i = 0; i < inputs.size(); ++i) net_.connect(inputs[i], 0, id, static_cast<int>(i));
    return id;
  }

  const WeightMap& w_;
  cv::dnn::Net net_;
  int count_ = 0;
};

constexpr int kInput = 0;  // id of the network's input layer

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Per-channel means in RGB order, subtracted before dividing by 255.
const cv::Vec3f kDetectorMean(117.001f, 114.697f, 97.404f);
const cv::Vec3f kFaceMean(122.782f, 117.001f, 104.298f);

struct Anchor {
  double x, y;
};
// Box width and height of each of the five anchors, in grid cells of 32 input pixels.
constexpr Anchor kAnchors[5] = {
    {1.603231, 2.094468}, {6.041143, 7.080126}, {2.882459, 3.518061}, {4.266906, 5.178857}, {9.041765, 10.66308}};

double iou(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double w = std::max(0.0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
  const double h = std::max(0.0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
  const double inter = w * h;
  return inter / (a.area() + b.area() - inter);
}

}  // namespace

// TensorFlow's bilinear resize without corner alignment or half-pixel offset: output pixel c
// samples source c*ratio. For 126 columns to 112, ratio 1.125 and c 3 give s 3.375, so x0 3, x1 4,
// weight 0.375; c 111 gives s 124.875 and x1 125, the last column.
cv::Mat tfResizeBilinear(const cv::Mat& src, int outWidth, int outHeight) {
  CV_Assert(src.type() == CV_32FC3);
  cv::Mat dst(outHeight, outWidth, CV_32FC3);
  const double ry = static_cast<double>(src.rows) / outHeight;
  const double rx = static_cast<double>(src.cols) / outWidth;
  std::vector<int> x0(outWidth), x1(outWidth);
  std::vector<double> fx(outWidth);
  for (int c = 0; c < outWidth; ++c) {
    const double s = rx * c;
    x0[c] = std::max(0, static_cast<int>(std::floor(s)));
    x1[c] = std::min(src.cols - 1, static_cast<int>(std::ceil(s)));
    // When x1 is clamped onto x0 at the edge, both ends are the same pixel and the weight has no
    // effect.
    fx[c] = s - x0[c];
  }
  for (int r = 0; r < outHeight; ++r) {
    const double s = ry * r;
    const int y0 = std::max(0, static_cast<int>(std::floor(s)));
    const int y1 = std::min(src.rows - 1, static_cast<int>(std::ceil(s)));
    const double fy = s - y0;
    const auto* top = src.ptr<cv::Vec3f>(y0);
    const auto* bottom = src.ptr<cv::Vec3f>(y1);
    auto* out = dst.ptr<cv::Vec3f>(r);
    for (int c = 0; c < outWidth; ++c)
      for (int k = 0; k < 3; ++k) {
        const double tl = top[x0[c]][k], tr = top[x1[c]][k], bl = bottom[x0[c]][k], br = bottom[x1[c]][k];
        const double t = tl + (tr - tl) * fx[c];
        const double b = bl + (br - bl) * fx[c];
        out[c][k] = static_cast<float>(t + (b - t) * fy);
      }
  }
  return dst;
}

// centre false puts the whole difference after the image (bottom or right); centre true splits it,
// the larger half after. A 102 wide × 126 tall photo has difference 24: 12 columns each side; a
// difference of 5 gives 3 after and 2 before.
cv::Mat makeNetInput(const cv::Mat& rgb, int size, bool centre, const cv::Vec3f& mean) {
  CV_Assert(rgb.type() == CV_8UC3 && !rgb.empty());
  cv::Mat square;
  rgb.convertTo(square, CV_32FC3);
  const int diff = std::abs(rgb.rows - rgb.cols);
  if (diff != 0) {
    // The reference rounds half the difference up and puts it after the image.
    const int after = centre ? static_cast<int>(std::floor(diff * 0.5 + 0.5)) : diff;
    const int before = diff - after;
    if (rgb.rows > rgb.cols)
      cv::copyMakeBorder(square, square, 0, 0, before, after, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    else
      cv::copyMakeBorder(square, square, before, after, 0, 0, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  }
  // After padding the picture is square, so checking the rows is enough.
  if (square.rows != size) square = tfResizeBilinear(square, size, size);
  cv::Mat blob({1, 3, size, size}, CV_32F);
  for (int k = 0; k < 3; ++k) {
    float* plane = blob.ptr<float>(0, k);
    for (int y = 0; y < size; ++y) {
      const auto* row = square.ptr<cv::Vec3f>(y);
      // Padding was added as zero before the mean is taken off, so padded pixels become -mean/255,
      // as in detectUnpadded.
      for (int x = 0; x < size; ++x) plane[y * size + x] = (row[x][k] - mean[k]) / 255.f;
    }
  }
  return blob;
}

// ---------------------------------------------------------------- detector

FaceDetectorNet::FaceDetectorNet(const WeightMap& w) {
  // A full convolution, then five rounds of 2×2 max pooling with a separable convolution, each
  // with leaky ReLU, a stride-1 pool and a final convolution giving 25 channels per cell.
  NetBuilder b(w);
  int x = b.relu(b.conv(kInput, "conv0/filters", "conv0/bias", 1, "VALID"), 0.1f);
  for (int i = 1; i <= 5; ++i) {
    x = b.pool(x, "max", 2, 2, "SAME");
    x = b.relu(b.separable(x, "conv" + std::to_string(i), 1), 0.1f);
  }
  x = b.pool(x, "max", 2, 1, "SAME");
  b.conv(x, "conv8/filters", "conv8/bias", 1, "VALID");
  net_ = b.take();
}

std::vector<FaceBox> FaceDetectorNet::detect(const cv::Mat& rgb, int inputSize, float scoreThreshold) {
  // Sizes are multiples of 32 because five stride-2 pools make each grid cell 32 input pixels.
  CV_Assert(inputSize > 0 && inputSize % 32 == 0);
  net_.setInput(makeNetInput(rgb, inputSize, false, kDetectorMean));
  const cv::Mat out = net_.forward();  // 1 x 25 x cells x cells
  // The picture was padded to a square at the bottom and right and resized to
  // the input: one input pixel is (longer side / input) pixels of the image.
  const double scale = static_cast<double>(inputSize) / std::max(rgb.cols, rgb.rows);
  const double reshapedW = std::round(rgb.cols * scale), reshapedH = std::round(rgb.rows * scale);
  return decode(out, rgb.cols / reshapedW, rgb.rows / reshapedH, scoreThreshold);
}

std::vector<FaceBox> FaceDetectorNet::detectUnpadded(const cv::Mat& rgb, float scoreThreshold) {
  CV_Assert(rgb.type() == CV_8UC3 && !rgb.empty());
  // Rounded up to multiples of 32, e.g. 100 → 128, and fed unresized, so one input pixel is one
  // image pixel.
  const int width = (rgb.cols + 31) / 32 * 32, height = (rgb.rows + 31) / 32 * 32;
  // Black padding, as the square input's: the network learnt on that.
  cv::Mat padded;
  cv::copyMakeBorder(rgb, padded, 0, height - rgb.rows, 0, width - rgb.cols, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  cv::Mat blob({1, 3, height, width}, CV_32F);
  for (int k = 0; k < 3; ++k) {
    float* plane = blob.ptr<float>(0, k);
    for (int y = 0; y < height; ++y) {
      const auto* row = padded.ptr<cv::Vec3b>(y);
      for (int x = 0; x < width; ++x) plane[y * width + x] = (row[x][k] - kDetectorMean[k]) / 255.f;
    }
  }
  net_.setInput(blob);
  return decode(net_.forward(), 1.0, 1.0, scoreThreshold);
}

// The network's grid (1 x 25 x rows x columns, five anchors of five values per
// cell, 32 input pixels a cell) as boxes in pixels of the image, where one
// input pixel is (toImageX, toImageY) image pixels.
std::vector<FaceBox> FaceDetectorNet::decode(const cv::Mat& out, double toImageX, double toImageY,
                                             float scoreThreshold) const {
  const int rows = out.size[2], cols = out.size[3];
  constexpr double kCell = 32;
  std::vector<cv::Rect2d> boxes;  // in input pixels
  std::vector<double> scores;
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col)
      for (int a = 0; a < 5; ++a) {
        auto v = [&](int k) { return static_cast<double>(out.ptr<float>(0, a * 5 + k)[row * cols + col]); };
        // Only scores strictly above the threshold are kept.
        const double score = sigmoid(v(4));
        if (score <= scoreThreshold) continue;
        // Centre offsets are sigmoids within the cell: column 3 with raw 0 gives (3+0.5)*32 = 112;
        // anchor 0 with raw 0 gives a width of 1.603231*32 = 51.3.
        const double cx = (col + sigmoid(v(0))) * kCell;
        const double cy = (row + sigmoid(v(1))) * kCell;
        const double w = std::exp(v(2)) * kAnchors[a].x * kCell;
        const double h = std::exp(v(3)) * kAnchors[a].y * kCell;
        boxes.emplace_back(cx - w / 2, cy - h / 2, w, h);
        scores.push_back(score);
      }

  // Greedy suppression in descending score order (ties: the later one first, as a stable
  // ascending sort popped from the end gives).
  std::vector<size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t l, size_t r) { return scores[l] < scores[r]; });
  std::vector<FaceBox> result;
  std::vector<bool> dropped(boxes.size(), false);
  // Walking from the highest score, each box still kept drops every lower-scored box overlapping
  // it by IoU above 0.4; the result lists the kept boxes in descending score order.
  for (size_t i = order.size(); i-- > 0;) {
    const size_t cur = order[i];
    if (dropped[cur]) continue;
    for (size_t j = 0; j < i; ++j) {
      const size_t other = order[j];
      if (!dropped[other] && iou(boxes[cur], boxes[other]) > 0.4) dropped[other] = true;
    }
    FaceBox f;
    // Overlap is judged in input pixels; only kept boxes are scaled into image pixels.
    f.x = static_cast<float>(boxes[cur].x * toImageX);
    f.y = static_cast<float>(boxes[cur].y * toImageY);
    f.width = static_cast<float>(boxes[cur].width * toImageX);
    f.height = static_cast<float>(boxes[cur].height * toImageY);
    f.score = static_cast<float>(scores[cur]);
    result.push_back(f);
  }
  return result;
}

// ---------------------------------------------------------------- landmarks

LandmarkNet::LandmarkNet(const WeightMap& w) {
  // Four dense blocks: a stride-2 first convolution, then three separable convolutions, each fed
  // the ReLU of the sum of every earlier output in the block.
  NetBuilder b(w);
  int x = kInput;
  for (int block = 0; block < 4; ++block) {
    const std::string p = "dense" + std::to_string(block);
    const int out1 = b.relu(block == 0 ? b.conv(x, p + "/conv0/filters", p + "/conv0/bias", 2, "SAME")
                                       : b.separable(x, p + "/conv0", 2));
    const int out2 = b.separable(out1, p + "/conv1", 1);
    const int in3 = b.relu(b.sum({out1, out2}));
    const int out3 = b.separable(in3, p + "/conv2", 1);
    const int in4 = b.relu(b.sum({out1, out2, out3}));
    const int out4 = b.separable(in4, p + "/conv3", 1);
    x = b.relu(b.sum({out1, out2, out3, out4}));
  }
  // Four stride-2 blocks bring 112 down to 7, so the 7×7 average leaves one cell for the 136-value
  // dense layer.
  x = b.pool(x, "ave", 7, 2, "VALID");
  b.dense(x, "fc/weights", "fc/bias");
  net_ = b.take();
}

std::array<cv::Point2f, 68> LandmarkNet::detect(const cv::Mat& rgbCrop) {
  constexpr int kSize = 112;
  net_.setInput(makeNetInput(rgbCrop, kSize, true, kFaceMean));
  const cv::Mat out = net_.forward();  // 1 x 136
  const double scale = static_cast<double>(kSize) / std::max(rgbCrop.cols, rgbCrop.rows);
  const double w = rgbCrop.cols * scale, h = rgbCrop.rows * scale;
  // The crop was padded centred to a square, so half the difference is taken off the padded axis.
  // A crop 80 wide × 100 tall has scale 1.12, w 89.6, padX 11.2; an output x of 0.5 gives (56 −
  // 11.2)/89.6 = 0.5, i.e. 40 crop pixels.
  const double padX = w < h ? std::abs(w - h) / 2 : 0, padY = h < w ? std::abs(w - h) / 2 : 0;
  std::array<cv::Point2f, 68> points;
  for (int i = 0; i < 68; ++i) {
    const float rx = static_cast<float>((out.at<float>(0, 2 * i) * static_cast<float>(kSize) - padX) / w);
    const float ry = static_cast<float>((out.at<float>(0, 2 * i + 1) * static_cast<float>(kSize) - padY) / h);
    points[i] = cv::Point2f(rx * rgbCrop.cols, ry * rgbCrop.rows);
  }
  return points;
}

// ---------------------------------------------------------------- descriptor

DescriptorNet::DescriptorNet(const WeightMap& w) {
  NetBuilder b(w);
  auto convScaled = [&](int in, const std::string& p, int stride, const std::string& pad) {
    return b.conv(in, p + "/conv/filters", p + "/conv/bias", stride, pad, &w.get(p + "/scale/weights"),
                  &w.get(p + "/scale/biases"));
  };
  auto residual = [&](int in, const std::string& p) {
    const int c1 = b.relu(convScaled(in, p + "/conv1", 1, "SAME"));
    const int c2 = convScaled(c1, p + "/conv2", 1, "SAME");
    return b.relu(b.sum({c2, in}));
  };
  // Down block: a strided valid convolution beside a 2x2 average of the input.
  // Where the convolution comes out one smaller, it is zero-padded at the bottom
  // and right; where the channels double, the average is padded with zero channels.
  auto residualDown = [&](int in, const std::string& p, int inSize, int inChannels, int outChannels) {
    const int c1 = b.relu(convScaled(in, p + "/conv1", 2, "VALID"));
    int c2 = convScaled(c1, p + "/conv2", 1, "SAME");
    // From 35: convolution 17, pool 17, no padding; from 17: 8 and 8; from 8: 3 against 4 and from
    // 4: 1 against 2, so the convolution is padded by one row and column.
    const int convSize = (inSize - 3) / 2 + 1, poolSize = inSize / 2;
    if (convSize != poolSize) c2 = b.padEnd(c2, 0, poolSize - convSize, poolSize - convSize);
    int pooled = b.pool(in, "ave", 2, 2, "VALID");
    // For 32 → 64 channels, 32 zero channels are appended so the sum's inputs match.
    if (inChannels != outChannels) pooled = b.padEnd(pooled, outChannels - inChannels, 0, 0);
    return b.relu(b.sum({pooled, c2}));
  };
  int x = b.relu(convScaled(kInput, "conv32_down", 2, "VALID"));  // 150 -> 72
  x = b.pool(x, "max", 3, 2, "VALID");                            // -> 35
  x = residual(x, "conv32_1");
  x = residual(x, "conv32_2");
  x = residual(x, "conv32_3");
  x = residualDown(x, "conv64_down", 35, 32, 64);  // -> 17
  x = residual(x, "conv64_1");
  x = residual(x, "conv64_2");
  x = residual(x, "conv64_3");
  x = residualDown(x, "conv128_down", 17, 64, 128);  // -> 8
  x = residual(x, "conv128_1");
  x = residual(x, "conv128_2");
  x = residualDown(x, "conv256_down", 8, 128, 256);  // -> 4
  x = residual(x, "conv256_1");
  x = residual(x, "conv256_2");
  x = residualDown(x, "conv256_down_out", 4, 256, 256);  // -> 2
  x = b.globalAverage(x);
  b.dense(x, "fc", "");
  net_ = b.take();
}

std::array<float, 128> DescriptorNet::compute(const cv::Mat& rgbCrop) {
  // A single chip runs as a batch of one.
  return compute(std::vector<cv::Mat>{rgbCrop}).front();
}

std::vector<std::array<float, 128>> DescriptorNet::compute(const std::vector<cv::Mat>& rgbCrops) {
  constexpr int kSize = 150;
  const int n = static_cast<int>(rgbCrops.size());
  // An empty list returns no descriptors without touching the network.
  if (n == 0) return {};
  cv::Mat blob({n, 3, kSize, kSize}, CV_32F);
  const size_t plane = static_cast<size_t>(3) * kSize * kSize;
  for (int i = 0; i < n; ++i) {
    // Each chip is padded and resized to 150 like any other input, so chips of other sizes are
    // accepted.
    const cv::Mat one = makeNetInput(rgbCrops[i], kSize, true, kFaceMean);
    std::copy(one.ptr<float>(), one.ptr<float>() + plane, blob.ptr<float>() + plane * i);
  }
  net_.setInput(blob);
  const cv::Mat out = net_.forward();  // n x 128
  std::vector<std::array<float, 128>> d(n);
  // Row i of the output is the descriptor of rgbCrops[i], in input order.
  for (int i = 0; i < n; ++i) std::copy(out.ptr<float>() + 128 * i, out.ptr<float>() + 128 * (i + 1), d[i].begin());
  return d;
}

}  // namespace zq::analysis
