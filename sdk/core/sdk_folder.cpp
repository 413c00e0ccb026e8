/*
 * Locates the module that holds this code with dladdr and loads libraries from its folder first,
 * then by bare name through the loader's usual search; every open uses RTLD_NOW | RTLD_LOCAL.
 */
#include "sdk/core/sdk_folder.h"

#include <dlfcn.h>

namespace zq::sdk {

std::string sdkFolder() {
  Dl_info info{};
  // The address of sdkFolder itself lies in this module, so dladdr names the SDK's own file rather
  // than the program's.
  if (!dladdr(reinterpret_cast<void*>(&sdkFolder), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash);
}

void* openBesideSdk(const std::string& fileName) {
  std::string folder = sdkFolder();
  if (!folder.empty()) {
    if (void* handle = dlopen((folder + "/" + fileName).c_str(), RTLD_NOW | RTLD_LOCAL))
      return handle;
  }
  return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* openSdkPlugin(const std::string& fileName) {
  std::string folder = sdkFolder();
  if (!folder.empty()) {
    for (const std::string& path : {folder + "/" + fileName, folder + "/" + kPrivateFolderName + "/" + fileName})
      if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace zq::sdk
