// The calibration and attack reports as text and CSV.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/zqfaceeval/error_rates.h"
#include "tools/zqfaceeval/face_folder.h"
#include "tools/zqfaceeval/liveness_eval.h"

namespace zq::faceeval {

struct CalibrationReport {
  const FolderEvaluation* evaluation = nullptr;
  std::vector<SettingRates> rates;
  OperatingPoint point;
  double targetFar = 0.001, confidence = 0.95;
  int currentSetting = kDefaultSetting;
};

void printCalibration(std::FILE* out, const CalibrationReport& report);
/// One line per setting: setting, engine threshold, distance, FAR and FRR counts and rates.
void writeRatesCsv(std::FILE* out, const std::vector<SettingRates>& rates);
/// One line per attempt: card photo, whose captures, kind, distance, closest capture.
void writeAttemptsCsv(std::FILE* out, const FolderEvaluation& evaluation);

void printLiveness(std::FILE* out, const std::vector<KindResult>& results, int mode, double confidence);
void writeLivenessCsv(std::FILE* out, const std::vector<KindResult>& results);

}  // namespace zq::faceeval
