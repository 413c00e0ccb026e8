/*
 * Reads the settings from an IniFile into AppConfig, sets each value outside its range back to its
 * default with a text for the operator, and carries values between AppConfig and the dialog's
 * ConfigForm. The three Range constants tie each checked key to its dialog label, bounds and
 * default, so loading, sanitizing and saving apply the same limits. When loading, a malformed
 * number becomes an out-of-range value that sanitizeConfig replaces. The dialog path refuses a bad
 * entry instead.
 */
#include "app/shell/app_config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "app/shell/settings_texts.h"

namespace zq::app {

std::string configPath(const std::string& folder) { return folder + "/config.ini"; }

namespace {

struct Range {
  const char* key;
  const char* label;  // the dialog's label of the edit
  int min, max, fallback;
};
constexpr Range kThresholdRange{"threshold", "验证门限", kThresholdMin, kThresholdMax, kThresholdDefault};
constexpr Range kTimeoutRange{"timeout", "验证超时失败时间", kTimeoutMin, kTimeoutMax, kTimeoutDefault};
constexpr Range kResetRange{"reset_time", "自动复位状态时间", kResetTimeMin, kResetTimeMax, kResetTimeDefault};

bool inRange(int value, const Range& r) { return value >= r.min && value <= r.max; }

// The format takes the name and both bounds, then the default when withDefault is set. snprintf
// cuts any text longer than 255 bytes.
std::string rangeText(const char* format, const char* name, const Range& r, bool withDefault) {
  char buf[256];
  if (withDefault)
    std::snprintf(buf, sizeof buf, format, name, r.min, r.max, r.fallback);
  else
    std::snprintf(buf, sizeof buf, format, name, r.min, r.max);
  return buf;
}

// Sets `field` to the default when it is outside the range; notes the change.
void checkRange(int& field, const Range& r, std::vector<std::string>& warnings) {
  if (inRange(field, r)) return;
  field = r.fallback;
  warnings.push_back(rangeText(kSettingOutOfRange, r.key, r, true));
}

// A number key of [identify] read whole: missing or blank gives the default
// silently; anything that is no whole number is out of range.
int readChecked(const IniFile& ini, const char* key, int fallback, int invalid) {
  const auto text = ini.readString(kSectionIdentify, key);
  if (!text || text->empty()) return fallback;
  // Callers pass INT_MIN or 2 as invalid because these lie outside their ranges. A text such as
  // "abc" therefore ends at the default with a warning, not silently.
  return wholeInt(*text).value_or(invalid);
}

}  // namespace

std::optional<int> wholeInt(std::string_view text) {
  // The copy gives strtol a NUL-terminated string, which a string_view does not promise.
  std::string s(text);
  const char* begin = s.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (*begin == '\0') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(begin, &end, 10);
  // A sign is accepted, so " -3 " gives -3. "42x" gives nullopt, and so does "99999999999",
  // through ERANGE or the int bounds.
  if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return std::nullopt;
  return static_cast<int>(value);
}

std::vector<std::string> sanitizeConfig(AppConfig& c) {
  std::vector<std::string> warnings;
  checkRange(c.threshold, kThresholdRange, warnings);
  checkRange(c.timeout, kTimeoutRange, warnings);
  checkRange(c.reset_time, kResetRange, warnings);
  // -1 is set at run time only (liveness unavailable); any other unknown
  // value keeps the check on rather than switching it off.
  if (c.color_live != 0 && c.color_live != 1 && c.color_live != -1) {
    c.color_live = 1;
    warnings.emplace_back(kColourLiveInvalid);
  }
  return warnings;
}

AppConfig loadAppConfig(const IniFile& ini, std::vector<std::string>* warnings) {
  AppConfig c;
  const auto id = [&](const char* key, int fallback) {
    return ini.readInt(kSectionIdentify, key, fallback);
  };
  const auto ui = [&](const char* key, int fallback) { return ini.readInt(kSectionUi, key, fallback); };
  // A threshold of "abc" reads as INT_MIN, and sanitizeConfig then sets it to 70 with a warning; a
  // missing or blank key gives 70 silently.
  c.threshold = readChecked(ini, "threshold", kThresholdDefault, INT_MIN);
  c.timeout = readChecked(ini, "timeout", kTimeoutDefault, INT_MIN);
  c.reset_time = readChecked(ini, "reset_time", kResetTimeDefault, INT_MIN);
  c.show_info_always = id("show_info_always", 0) != 0;
  // The file never holds "unavailable": -1 read from it is as unknown as 2.
  c.color_live = readChecked(ini, "color_live", 1, 2);
  if (c.color_live == -1) c.color_live = 2;
  c.get_report = id("get_report", 0) != 0;
  c.gray_live = id("gray_live", 0) != 0;
  // The cast keeps only the low 8 bits, so a stored 300 becomes 44 without any warning.
  c.BG_R = static_cast<uint8_t>(ui("BG_R", 0));
  c.BG_G = static_cast<uint8_t>(ui("BG_G", 162));
  c.BG_B = static_cast<uint8_t>(ui("BG_B", 232));
  c.fullscreen = ui("fullscreen", 0);
  // Warnings are appended rather than assigned, so a caller can gather them with its own.
  std::vector<std::string> found = sanitizeConfig(c);
  if (warnings != nullptr) warnings->insert(warnings->end(), found.begin(), found.end());
  return c;
}

ConfigForm formFromConfig(const AppConfig& config) {
  ConfigForm f;
  f.threshold = std::to_string(config.threshold);
  f.timeout = std::to_string(config.timeout);
  f.resetTime = std::to_string(config.reset_time);
  f.showInfoAlways = config.show_info_always != 0;
  // Only 1 checks the box; -1 leaves it unchecked and, through colourLiveEnabled, disabled.
  f.colourLive = config.color_live == 1;
  f.colourLiveEnabled = config.color_live != -1;
  f.getReport = config.get_report != 0;
  return f;
}

int dialogInt(const std::string& text) {
  // 0 stands for any unusable entry and lies below every range minimum, so saveNumber refuses it:
  // "abc", "12abc" and "" all give 0.
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  while (*end == ' ' || *end == '\t') ++end;
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return 0;
  return static_cast<int>(value);
}

std::vector<std::string> saveConfigForm(AppConfig& config, const ConfigForm& form, IniFile& ini,
                                        SaveProblems* problems) {
  std::vector<std::string> written;
  SaveProblems local;
  SaveProblems& p = problems != nullptr ? *problems : local;
  // Unchanged values are neither stored nor written. After a failed write the key is still in the
  // returned list and the new value is still in config.
  const auto save = [&](int& field, int value, const char* key) {
    if (value == field) return;
    field = value;  // acts for this run even when the file cannot take it
    if (!ini.writeInt(kSectionIdentify, key, value)) p.notWritten = true;
    written.emplace_back(key);
  };
  const auto saveNumber = [&](int& field, const std::string& text, const Range& r) {
    const int value = dialogInt(text);
    if (!inRange(value, r)) {
      // A refusal is noted only when the entered value differs from the stored one.
      if (value != field) {
        p.refused.push_back(rangeText(kDialogOutOfRange, r.label, r, false));
        p.refusedKeys.emplace_back(r.key);
      }
      return;
    }
    save(field, value, r.key);
  };
  saveNumber(config.threshold, form.threshold, kThresholdRange);
  saveNumber(config.timeout, form.timeout, kTimeoutRange);
  saveNumber(config.reset_time, form.resetTime, kResetRange);
  save(config.show_info_always, form.showInfoAlways ? 1 : 0, "show_info_always");
  // A disabled box reads unchecked, so -1 (unavailable) is saved as 0.
  save(config.color_live, form.colourLive && form.colourLiveEnabled ? 1 : 0, "color_live");
  save(config.get_report, form.getReport ? 1 : 0, "get_report");
  return written;
}

std::string saveMessage(const SaveProblems& problems) {
  std::string text;
  // Refusals come first, one per line, then the write failure. With neither, the success text is
  // returned.
  for (const std::string& r : problems.refused) text += (text.empty() ? "" : "\n") + r;
  if (problems.notWritten) text += (text.empty() ? "" : "\n") + std::string(kSaveFailed);
  return text.empty() ? kSaveSucceeded : text;
}

}  // namespace zq::app
