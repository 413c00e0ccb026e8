// Operator texts about config.ini: settings refused at start-up or in the
// configuration dialog, and saves that did not reach the file. UTF-8.
#pragma once

namespace zq::app {

// A value of config.ini outside its range: the key, its allowed range and the
// default used instead. The value itself is never echoed (it may hold anything).
inline constexpr const char* kSettingOutOfRange = "配置项 %s 的值无效（允许 %d～%d），已改用默认值 %d";
// Colour liveness is either 0 or 1; anything else keeps the check on.
inline constexpr const char* kColourLiveInvalid = "配置项 color_live 的值无效（允许 0 或 1），已开启彩色活体检测";
// The configuration dialog: a value outside its range is not taken.
inline constexpr const char* kDialogOutOfRange = "%s超出范围（允许 %d～%d），未保存该项";
inline constexpr const char* kSaveSucceeded = "保存配置成功";
// config.ini is read-only or could not be replaced: memory changed, the file did not.
inline constexpr const char* kSaveFailed = "配置文件无法写入，设置仅本次运行有效，未能保存到 config.ini";

}  // namespace zq::app
