// Where libZQscan.so itself lives: libraries that ship beside it (the image
// analysis engine, the dialog plugin) are looked for there first.
#pragma once

#include <string>

namespace zq::sdk {

/// Folder of the module that contains the SDK code, without a trailing slash;
/// empty when it cannot be told.
std::string sdkFolder();

/// dlopen of `fileName` from the SDK folder, else by bare name (the usual
/// library search path). Null when neither loads.
void* openBesideSdk(const std::string& fileName);

/// Name of the SDK's private folder below the SDK folder: an installed SDK
/// (/usr/lib/<multiarch>/libZQscan.so) keeps its plugins there.
inline constexpr const char* kPrivateFolderName = "zqscan";

/// A plugin of the SDK: from the SDK folder (the staged program folder),
/// else from its private folder below it (the installed layout), else by
/// bare name. Null when none loads.
void* openSdkPlugin(const std::string& fileName);

}  // namespace zq::sdk
