/*
 * Finds and loads the dialog plugin once per process, and tells whether the host already has Qt
 * Widgets loaded. A path set through setDialogPluginPathForTesting before the first dialogPlugin()
 * call replaces the normal lookup beside the SDK. After that first call the result is fixed, so
 * setting the path later changes nothing.
 */
#include "sdk/core/dialog_plugin_loader.h"

#include <dlfcn.h>

#include <mutex>

#include "sdk/core/sdk_folder.h"

namespace zq::sdk {

namespace {
// The path is a function-local static, so it exists before any other file's static code can call
// the setter.
std::string& testPath() {
  static std::string path;
  return path;
}
}  // namespace

void setDialogPluginPathForTesting(const std::string& path) { testPath() = path; }

const plugins::DialogPluginApi* dialogPlugin() {
  static const plugins::DialogPluginApi* api = nullptr;
  static std::once_flag once;
  // call_once makes concurrent first callers wait for a single load. A failed load is not retried,
  // so the table then stays null for the life of the process.
  std::call_once(once, [] {
    // Kept loaded: Qt does not survive being unloaded and loaded again.
    void* module = testPath().empty() ? openSdkPlugin(plugins::kDialogPluginFile)
                                      : dlopen(testPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    auto entry =
        reinterpret_cast<plugins::DialogPluginEntry>(dlsym(module, plugins::kDialogPluginEntry));
    const plugins::DialogPluginApi* table = entry ? entry() : nullptr;
    // A table of any other version is refused and api stays null, so callers never use an entry
    // layout they do not know.
    if (table && table->version == plugins::kDialogPluginVersion) api = table;
  });
  return api;
}

bool hostUsesQtWidgets() {
  // RTLD_NOLOAD only succeeds when the library is already mapped, and dlclose drops the extra
  // reference that this check took.
  void* qt = dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!qt) return false;
  dlclose(qt);
  return true;
}

}  // namespace zq::sdk
