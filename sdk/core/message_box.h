// The default message box of the SDK: a Qt box through the dialog plugin when
// the host runs a Qt application with a display, otherwise a line on stderr.
#pragma once

#include <string>

namespace zq::sdk {

void defaultMessageBox(const std::string& utf8Text, const std::string& utf8Caption);

}  // namespace zq::sdk
