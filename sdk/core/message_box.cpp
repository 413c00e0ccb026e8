#include "sdk/core/message_box.h"

#include <cstdio>

namespace zq::sdk {

// The Qt dialog plugin hooks in here once it exists; without it a library
// that may run headless must never block, so the text goes to stderr.
void defaultMessageBox(const std::string& utf8Text, const std::string& utf8Caption) {
  std::fprintf(stderr, "ZQScan%s%s: %s\n", utf8Caption.empty() ? "" : " ", utf8Caption.c_str(),
               utf8Text.c_str());
}

}  // namespace zq::sdk
