#include "tools/zqfaceeval/error_rates.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "devices/analysis/face_identify.h"

namespace zq::faceeval {
namespace {

// The SDK's threshold mapping, bit for bit: below 0.7 scaled by 0.7857143,
// from 0.7 on through (0.7, 0.55) with slope 1.4999999 (a test holds it to
// the SDK's own function).
constexpr float kLowScale = std::bit_cast<float>(uint32_t{0x3F492493});
constexpr float kHighSlope = std::bit_cast<float>(uint32_t{0x3FBFFFFF});

// log of C(n, i) p^i (1-p)^(n-i), for 0 < p < 1.
double logTerm(std::size_t n, std::size_t i, double logP, double logQ) {
  const double dn = double(n), di = double(i);
  return std::lgamma(dn + 1) - std::lgamma(di + 1) - std::lgamma(dn - di + 1) + di * logP + (dn - di) * logQ;
}

// P(from <= X <= to) for X ~ Binomial(n, p), summed in log space.
double binomialRange(std::size_t from, std::size_t to, std::size_t n, double p) {
  if (from > to) return 0;
  if (p <= 0) return from == 0 ? 1 : 0;
  if (p >= 1) return to == n ? 1 : 0;
  const double logP = std::log(p), logQ = std::log1p(-p);
  double top = -std::numeric_limits<double>::infinity();
  for (std::size_t i = from; i <= to; ++i) top = std::max(top, logTerm(n, i, logP, logQ));
  double sum = 0;
  for (std::size_t i = from; i <= to; ++i) sum += std::exp(logTerm(n, i, logP, logQ) - top);
  return std::min(1.0, sum * std::exp(top));
}

// P(X <= k), from whichever side has fewer terms.
double atMost(std::size_t k, std::size_t n, double p) {
  if (k >= n) return 1;
  return k <= n / 2 ? binomialRange(0, k, n, p) : 1 - binomialRange(k + 1, n, n, p);
}

// The p in [low, high] where the decreasing function f(p) = target.
template <typename F>
double solveDecreasing(F f, double target, double low, double high) {
  for (int i = 0; i < 100 && high - low > 1e-12; ++i) {
    const double mid = (low + high) / 2;
    (f(mid) > target ? low : high) = mid;
  }
  return (low + high) / 2;
}

}  // namespace

float engineThreshold(int setting) {
  const float t = static_cast<float>(setting) / 100.0f;
  if (t < 0.7f) return t * kLowScale;
  const float over = t - 0.7f;
  const volatile float scaled = over * kHighSlope;  // rounded on its own, as the SDK does
  return scaled + 0.55f;
}

bool accepted(float distance, int setting) {
  const float similarity = analysis::similarityFromDistance(distance);
  return similarity >= 0 && similarity >= engineThreshold(setting);
}

float boundaryDistance(int setting) { return analysis::distanceForSimilarity(engineThreshold(setting)); }

Interval binomialInterval(std::size_t errors, std::size_t attempts, double confidence) {
  if (attempts == 0) return {0, 1};
  errors = std::min(errors, attempts);
  const double half = (1 - confidence) / 2;
  const double observed = double(errors) / double(attempts);
  Interval out;
  // Upper end: the p at which seeing `errors` or fewer has chance `half`.
  out.high = errors == attempts ? 1
                                : solveDecreasing([&](double p) { return atMost(errors, attempts, p); }, half,
                                                  observed, 1);
  // Lower end: the p at which seeing `errors` or more has chance `half`.
  out.low = errors == 0 ? 0
                        : solveDecreasing([&](double p) { return atMost(errors - 1, attempts, p); }, 1 - half, 0,
                                          observed);
  return out;
}

std::size_t attemptsNeeded(double rate, double confidence) {
  if (rate <= 0) return std::numeric_limits<std::size_t>::max();
  if (rate >= 1) return 1;
  // With no error the upper end is 1 - half^(1/n).
  const double half = (1 - confidence) / 2;
  return static_cast<std::size_t>(std::ceil(std::log(half) / std::log1p(-rate) - 1e-9));
}

std::vector<SettingRates> ratesBySetting(const std::vector<float>& genuine, const std::vector<float>& impostor) {
  std::vector<SettingRates> out;
  for (int s = kFirstSetting; s <= kLastSetting; ++s) {
    SettingRates r;
    r.setting = s;
    r.threshold = engineThreshold(s);
    r.distance = boundaryDistance(s);
    r.genuineAttempts = genuine.size();
    r.impostorAttempts = impostor.size();
    for (float d : genuine) r.falseRejects += !accepted(d, s);
    for (float d : impostor) r.falseAccepts += accepted(d, s);
    out.push_back(r);
  }
  return out;
}

OperatingPoint chooseSetting(const std::vector<SettingRates>& rates, double targetFar, double confidence) {
  OperatingPoint point;
  point.impostorAttemptsNeeded = attemptsNeeded(targetFar, confidence);
  const SettingRates* chosen = nullptr;
  for (const auto& r : rates)
    if (r.impostorAttempts && binomialInterval(r.falseAccepts, r.impostorAttempts, confidence).high <= targetFar) {
      chosen = &r;
      point.supported = true;
      break;
    }
  if (!chosen)
    for (const auto& r : rates)
      if (r.impostorAttempts && r.far() <= targetFar) {
        chosen = &r;
        break;
      }
  if (!chosen) return point;
  point.setting = chosen->setting;
  point.far = binomialInterval(chosen->falseAccepts, chosen->impostorAttempts, confidence);
  point.frr = binomialInterval(chosen->falseRejects, chosen->genuineAttempts, confidence);
  return point;
}

}  // namespace zq::faceeval
