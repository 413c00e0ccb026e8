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

}  // namespace zq::sdk
