// Error rates of the face comparison at the settings an operator can choose,
// from the distances of verification attempts, and the setting that meets a
// target false accept rate with the confidence the counts allow. Plain
// arithmetic: no engine, no files.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace zq::faceeval {

/// The threshold settings the configuration dialog takes (percent).
inline constexpr int kFirstSetting = 1, kLastSetting = 100;
/// The setting the dialog recommends and ships with.
inline constexpr int kDefaultSetting = 70;

/// The engine's similarity threshold for a dialog setting: setting / 100 as
/// the program passes it, mapped as the SDK maps it (single precision).
float engineThreshold(int setting);

/// Whether the engine passes an attempt whose closest live view lies at
/// `distance` (infinity: no live face was seen) at `setting`: its
/// similarity reaches the engine threshold.
bool accepted(float distance, int setting);

/// The largest distance `setting` accepts (the boundary drawn in plots).
float boundaryDistance(int setting);

/// A rate's exact (Clopper-Pearson) two-sided interval at `confidence`.
struct Interval {
  double low = 0, high = 1;
};
Interval binomialInterval(std::size_t errors, std::size_t attempts, double confidence);

/// The fewest attempts that, with no error among them, put the interval's
/// upper end at or below `rate` (about 3.7 / rate at 95 %: the two-sided
/// version of the rule of three).
std::size_t attemptsNeeded(double rate, double confidence);

struct SettingRates {
  int setting = 0;
  float threshold = 0;  // engine similarity
  float distance = 0;   // boundaryDistance
  std::size_t falseAccepts = 0, impostorAttempts = 0;
  std::size_t falseRejects = 0, genuineAttempts = 0;
  double far() const { return impostorAttempts ? double(falseAccepts) / double(impostorAttempts) : 0; }
  double frr() const { return genuineAttempts ? double(falseRejects) / double(genuineAttempts) : 0; }
};

/// FAR and FRR at every setting from kFirstSetting to kLastSetting. Each
/// entry of the lists is one attempt's closest distance (infinity when no
/// live face was seen: a reject).
std::vector<SettingRates> ratesBySetting(const std::vector<float>& genuine, const std::vector<float>& impostor);

struct OperatingPoint {
  /// The lowest setting (fewest false rejects) that meets the target:
  /// first choice one whose FAR interval's upper end is at or below it
  /// (`supported`); failing that, one whose observed FAR is.
  std::optional<int> setting;
  bool supported = false;
  Interval far, frr;  // at `setting`
  std::size_t impostorAttemptsNeeded = 0;  // for the target with no false accept
};
OperatingPoint chooseSetting(const std::vector<SettingRates>& rates, double targetFar, double confidence);

}  // namespace zq::faceeval
