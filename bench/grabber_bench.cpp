// The frame callback's own cost per 1920 x 1080 frame (no analysis engine
// bound) against its physical floor, three plain copies of the frame; and
// the quarter turn the callback does itself when no engine turned the frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "sdk/core/frame_rotation.h"
#include "sdk/core/sample_grabber_cb.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
const size_t kBytes = size_t(zq::sdk::frameStride(kWidth)) * kHeight;

class Sample : public zq::media::MediaSample {
 public:
  explicit Sample(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint8_t* data() override { return bytes_.data(); }
  int size() const override { return int(bytes_.size()); }
  zq::media::HResult setMediaType(const zq::media::MediaType&) override { return zq::media::kOk; }

 private:
  std::vector<uint8_t>& bytes_;
};

void BM_ThreeCopies(benchmark::State& state) {
  std::vector<uint8_t> sample(kBytes, 1), processed(kBytes), clean(kBytes);
  for (auto _ : state) {
    std::memcpy(processed.data(), sample.data(), kBytes);
    std::memcpy(clean.data(), processed.data(), kBytes);
    std::memcpy(sample.data(), processed.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes) * 3);
}
BENCHMARK(BM_ThreeCopies)->Unit(benchmark::kMicrosecond);

void runCallback(benchmark::State& state, int rotation) {
  zq::sdk::CSampleGrabberCB cb;  // never reset: no engine bound
  cb.frameWidth = kWidth;
  cb.frameHeight = kHeight;
  zq::media::MediaType type;
  type.major = zq::media::MajorType::Video;
  type.subtype = zq::media::kSubtypeRGB24;
  type.width = kWidth;
  type.height = kHeight;
  cb.normalType = type;
  std::swap(type.width, type.height);
  cb.rotatedType = type;
  cb.setRotationFlags(rotation);
  std::vector<uint8_t> bytes(kBytes, 1);
  Sample sample(bytes);
  cb.sampleCB(0, sample);  // first frame allocates
  for (auto _ : state) {
    cb.sampleCB(0, sample);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes) * 3);
}

void BM_FrameCallback(benchmark::State& state) { runCallback(state, 0); }
BENCHMARK(BM_FrameCallback)->Unit(benchmark::kMicrosecond);

void BM_FrameCallbackQuarterTurnWithoutEngine(benchmark::State& state) { runCallback(state, 1); }
BENCHMARK(BM_FrameCallbackQuarterTurnWithoutEngine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
