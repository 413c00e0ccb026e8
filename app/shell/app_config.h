// The program's settings from config.ini beside the executable, and the save
// rule of the configuration dialog. Plain C++: the dialog only moves values
// between its controls and ConfigForm.
#pragma once

#include <cstdint>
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

inline constexpr const char* kSectionIdentify = "identify";
inline constexpr const char* kSectionUi = "UI";

/// Path of config.ini in `folder`.
std::string configPath(const std::string& folder);

/// Reads the eleven keys; missing ones keep their defaults. Colour components
/// keep the low 8 bits, the booleans become exactly 0 or 1.
AppConfig loadAppConfig(const IniFile& ini);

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

/// Stores each value of the form that differs from `config` in `config` and
/// writes it under [identify]; returns the keys written, in order. An
/// unavailable colour liveness (-1) is saved as the box's 0.
std::vector<std::string> saveConfigForm(AppConfig& config, const ConfigForm& form, IniFile& ini);

}  // namespace zq::app
