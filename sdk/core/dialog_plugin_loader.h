// Loads the dialog plugin beside the SDK on first use.
#pragma once

#include <string>

#include "sdk/plugins/dialog_plugin.h"

namespace zq::sdk {

/// The plugin's table, or null when it cannot be loaded (no Qt installed,
/// plugin missing). Loaded once and kept for the life of the process.
const plugins::DialogPluginApi* dialogPlugin();

/// True when a Qt Widgets application library is already part of the
/// process (the host is a Qt program); the plugin is not loaded otherwise
/// just to show a message.
bool hostUsesQtWidgets();

/// Tests: load the plugin from this full path (before the first use).
void setDialogPluginPathForTesting(const std::string& path);

}  // namespace zq::sdk
