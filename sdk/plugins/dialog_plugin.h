// The SDK's dialogs live in a plugin (libZQscan_dialogs.so) that the SDK
// loads on demand, so libZQscan.so itself does not need Qt. The plugin
// exports one C function returning this table.
#pragma once

#include "platform/media/media_platform.h"

namespace zq::plugins {

inline constexpr int kDialogPluginVersion = 1;
inline constexpr const char* kDialogPluginFile = "libZQscan_dialogs.so";
inline constexpr const char* kDialogPluginEntry = "zqDialogPlugin";

struct DialogPluginApi {
  int version;
  /// True when dialogs can be shown: the host's Qt application with a
  /// display, or a display the plugin can open its own application on.
  bool (*canShowDialogs)();
  /// Capture-format dialog over the capabilities of `config`; choosing one
  /// sets it. Modal; false when it could not be shown.
  bool (*showFormatDialog)(media::WindowHandle owner, media::StreamConfig* config);
  /// Camera-property dialog over the camera's controls; changes apply at
  /// once, Cancel puts the old values back. Modal; false when not shown.
  bool (*showPropertyDialog)(media::WindowHandle owner, media::CameraControls* controls);
  /// Modal message box in the host's Qt application (UTF-8 texts). False
  /// when the host runs no Qt application with a display; then nothing is shown.
  bool (*showMessageBox)(const char* text, const char* caption);
};

using DialogPluginEntry = const DialogPluginApi* (*)();

}  // namespace zq::plugins
