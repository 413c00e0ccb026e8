#include "sdk/core/message_box.h"

#include <cstdio>

#include "sdk/core/dialog_plugin_loader.h"

namespace zq::sdk {

// A Qt box when the host is a Qt program with a display (through the dialog
// plugin); otherwise the text goes to stderr, since a library that may run
// headless must never block on a box nobody can see.
void defaultMessageBox(const std::string& utf8Text, const std::string& utf8Caption) {
  if (hostUsesQtWidgets()) {
    const plugins::DialogPluginApi* plugin = dialogPlugin();
    if (plugin && plugin->showMessageBox(utf8Text.c_str(), utf8Caption.c_str())) return;
  }
  std::fprintf(stderr, "ZQScan%s%s: %s\n", utf8Caption.empty() ? "" : " ", utf8Caption.c_str(),
               utf8Text.c_str());
}

}  // namespace zq::sdk
