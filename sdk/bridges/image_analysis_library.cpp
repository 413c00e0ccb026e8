/*
 * Loads the image analysis engine and binds its entry points by name when an ImageAnalysisLibrary
 * is built, and unloads it when it is destroyed. The folder tried first is the one set for tests,
 * else the SDK's folder; the bare name is tried last, so the system loader's own search applies.
 * The engine's init runs only when the four drawing entry points resolved, and its result decides
 * whether DIUnit runs on destruction.
 */
#include "sdk/bridges/image_analysis_library.h"

#include <dlfcn.h>

#include <mutex>

#include "sdk/core/sdk_folder.h"

namespace zq::bridges {
namespace {

std::mutex g_folderMutex;
std::string g_testFolder;

template <typename Fn>
void resolve(void* module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(dlsym(module, name));
}

}  // namespace

void ImageAnalysisLibrary::setSearchFolderForTesting(const std::string& folder) {
  std::lock_guard lock(g_folderMutex);
  g_testFolder = folder;
}

ImageAnalysisLibrary::ImageAnalysisLibrary() {
  std::string folder;
  {
    std::lock_guard lock(g_folderMutex);
    folder = g_testFolder;
  }
  // An empty test folder falls back to the SDK's folder; when that is empty too, only the bare
  // name is tried.
  if (folder.empty()) folder = sdk::sdkFolder();
  if (!folder.empty())
    module_ = dlopen((folder + "/" + kFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module_) module_ = dlopen(kFileName, RTLD_NOW | RTLD_LOCAL);
  if (!module_) return;

  resolve(module_, "DIInit", DIInit);
  resolve(module_, "DIUnit", DIUnit);
  resolve(module_, "DIImageProc3", DIImageProc3);
  resolve(module_, "DIImageProcMultiBox", DIImageProcMultiBox);
  resolve(module_, "DIImageProcFaceBox", DIImageProcFaceBox);
  resolve(module_, "DIImageGetPoint", DIImageGetPoint);
  resolve(module_, "DIImageGetPointMultiBox", DIImageGetPointMultiBox);
  DIImageGetPointFromFile = dlsym(module_, "DIImageGetPointFromFile");
  ImageProc = dlsym(module_, "ImageProc");
  resolve(module_, "FIEFCreate", FIEFCreate);
  resolve(module_, "FIEFDrawFacePos", FIEFDrawFacePos);
  resolve(module_, "FIEFStartIdentifyThread", FIEFStartIdentifyThread);
  resolve(module_, "FIEFPhotoCompare", FIEFPhotoCompare);
  resolve(module_, "FIEFRelease", FIEFRelease);

  if (DIInit && DIImageProc3 && DIImageProcMultiBox && DIImageProcFaceBox) {
    initResult_ = DIInit();
    // DIInit answering 0 counts as not initialised, so the destructor then skips DIUnit.
    initialised_ = initResult_ != 0;
  }
}

ImageAnalysisLibrary::~ImageAnalysisLibrary() {
  if (!module_) return;
  if (initialised_ && DIUnit) DIUnit();
  dlclose(module_);
}

}  // namespace zq::bridges
