// The program's settings from config.ini beside the executable, and the save
// rule of the configuration dialog. Plain C++: the dialog only moves values
// between its controls and ConfigForm.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "app/shell/ini_file.h"

namespace zq::app {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct AppConfig {
  // [identify]
  int threshold = 70;       // similarity threshold in percent
  int timeout = 5;          // seconds one comparison may run
  int reset_time = 5;       // seconds a verdict stays on screen
  int show_info_always = 0; // 0/1: the reset keeps the card data
  int color_live = 1;       // 1 on, 0 off, -1 unavailable on this machine (never read from the file as such)
  int get_report = 0;       // 0/1: render the result report on a pass
  int gray_live = 0;        // 0/1: infrared liveness and camera
  // [UI]
  uint8_t BG_R = 0;
  uint8_t BG_G = 162;
  uint8_t BG_B = 232;
  int fullscreen = 0;       // nonzero: full-screen layout at start-up

  Rgb background() const { return {BG_R, BG_G, BG_B}; }
  /// Face colour of a disabled configuration button: green and blue 30 darker,
  /// wrapping within 8 bits (a green of 10 gives 236).
  Rgb disabledFace() const {
    return {BG_R, static_cast<uint8_t>(BG_G - 30), static_cast<uint8_t>(BG_B - 30)};
  }
};

// Ranges of the settings that decide who passes and how long a check runs. A
// value outside them falls back to the default: a threshold of 0 or less lets
// anyone pass, a time-out of 0 fails every holder and a huge one never ends.
// Within 1-100 the threshold is the operator's choice (the dialog recommends 70).
inline constexpr int kThresholdMin = 1, kThresholdMax = 100, kThresholdDefault = 70;
inline constexpr int kTimeoutMin = 1, kTimeoutMax = 60, kTimeoutDefault = 5;
inline constexpr int kResetTimeMin = 1, kResetTimeMax = 60, kResetTimeDefault = 5;

inline constexpr const char* kSectionIdentify = "identify";
inline constexpr const char* kSectionUi = "UI";

/// Path of config.ini in `folder`.
std::string configPath(const std::string& folder);

/// Reads the eleven keys; missing ones keep their defaults. Colour components
/// keep the low 8 bits, the booleans become exactly 0 or 1. threshold, timeout
/// and reset_time must be whole numbers within their ranges and color_live 0
/// or 1; any other value falls back to the default (colour liveness on) and
/// adds an operator text to `warnings`.
AppConfig loadAppConfig(const IniFile& ini, std::vector<std::string>* warnings = nullptr);

/// The same checks on values already in memory: out-of-range values are set
/// to their defaults, one text per value changed. Never widens what passes.
std::vector<std::string> sanitizeConfig(AppConfig& config);

/// A whole signed decimal number (blanks around it allowed); nullopt for
/// anything else.
std::optional<int> wholeInt(std::string_view text);

/// Control values of the configuration dialog.
struct ConfigForm {
  std::string threshold, timeout, resetTime;  // the three edits
  bool showInfoAlways = false;                // checkbox 1083
  bool colourLive = false;                    // checkbox 1084
  bool colourLiveEnabled = true;              // 1084 is disabled while liveness is unavailable
  bool getReport = false;                     // checkbox 1085
};

/// The form as the dialog shows it for `config`.
ConfigForm formFromConfig(const AppConfig& config);

/// The value of an edit: a whole signed decimal number, 0 for anything else
/// (empty, non-numeric, out of range).
int dialogInt(const std::string& text);

/// What a save could not do: texts for the operator, one per refused edit,
/// and whether any write to the file failed.
struct SaveProblems {
  std::vector<std::string> refused;
  std::vector<std::string> refusedKeys;  // "threshold", "timeout", "reset_time"
  bool notWritten = false;
};

/// Stores each value of the form that differs from `config` in `config` and
/// writes it under [identify]; returns the keys written, in order. An
/// unavailable colour liveness (-1) is saved as the box's 0. A threshold,
/// time-out or reset time outside its range is neither stored nor written.
std::vector<std::string> saveConfigForm(AppConfig& config, const ConfigForm& form, IniFile& ini,
                                        SaveProblems* problems = nullptr);

/// The message box text after a save: success, or what was refused or not saved.
std::string saveMessage(const SaveProblems& problems);

}  // namespace zq::app
