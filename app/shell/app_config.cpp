#include "app/shell/app_config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zq::app {

std::string configPath(const std::string& folder) { return folder + "/config.ini"; }

AppConfig loadAppConfig(const IniFile& ini) {
  AppConfig c;
  const auto id = [&](const char* key, int fallback) {
    return ini.readInt(kSectionIdentify, key, fallback);
  };
  const auto ui = [&](const char* key, int fallback) { return ini.readInt(kSectionUi, key, fallback); };
  c.threshold = id("threshold", 70);
  c.timeout = id("timeout", 5);
  c.reset_time = id("reset_time", 5);
  c.show_info_always = id("show_info_always", 0) != 0;
  c.color_live = id("color_live", 1);
  c.get_report = id("get_report", 0) != 0;
  c.gray_live = id("gray_live", 0) != 0;
  c.BG_R = static_cast<uint8_t>(ui("BG_R", 0));
  c.BG_G = static_cast<uint8_t>(ui("BG_G", 162));
  c.BG_B = static_cast<uint8_t>(ui("BG_B", 232));
  c.fullscreen = ui("fullscreen", 0);
  return c;
}

ConfigForm formFromConfig(const AppConfig& config) {
  ConfigForm f;
  f.threshold = std::to_string(config.threshold);
  f.timeout = std::to_string(config.timeout);
  f.resetTime = std::to_string(config.reset_time);
  f.showInfoAlways = config.show_info_always != 0;
  f.colourLive = config.color_live == 1;
  f.colourLiveEnabled = config.color_live != -1;
  f.getReport = config.get_report != 0;
  return f;
}

int dialogInt(const std::string& text) {
  if (text.empty()) return 0;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  while (*end == ' ' || *end == '\t') ++end;
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX)
    return 0;
  return static_cast<int>(value);
}

std::vector<std::string> saveConfigForm(AppConfig& config, const ConfigForm& form, IniFile& ini) {
  std::vector<std::string> written;
  const auto save = [&](int& field, int value, const char* key) {
    if (value == field) return;
    field = value;
    ini.writeInt(kSectionIdentify, key, value);  // failures are not reported: memory wins
    written.emplace_back(key);
  };
  save(config.threshold, dialogInt(form.threshold), "threshold");
  save(config.timeout, dialogInt(form.timeout), "timeout");
  save(config.reset_time, dialogInt(form.resetTime), "reset_time");
  save(config.show_info_always, form.showInfoAlways ? 1 : 0, "show_info_always");
  // A disabled box reads unchecked, so -1 (unavailable) is saved as 0.
  save(config.color_live, form.colourLive && form.colourLiveEnabled ? 1 : 0, "color_live");
  save(config.get_report, form.getReport ? 1 : 0, "get_report");
  return written;
}

}  // namespace zq::app
