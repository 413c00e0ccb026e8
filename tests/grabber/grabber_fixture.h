// SDK tests with the recording analysis engine bound to every slot.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "../sdk/sdk_fixture.h"
#include "sdk/bridges/image_analysis_library.h"

namespace zq::test {

// Handle of the window the preview is drawn into; SetUp gives it an 800x600 size on the fake
// platform before any test starts a preview.
constexpr ZQ_HWND kPreviewWindow = 0x4200001;

class GrabberTest : public SdkTest {
 protected:
  void SetUp() override {
    SdkTest::SetUp();
    // Binds each slot's analysis library from the test engine folder; TearDown resets the search
    // folder only after the base teardown, so later suites do not inherit it.
    bridges::ImageAnalysisLibrary::setSearchFolderForTesting(FAKE_ENGINE_DIR);
    platform->setWindowSize(kPreviewWindow, 800, 600);
  }
  void TearDown() override {
    SdkTest::TearDown();
    bridges::ImageAnalysisLibrary::setSearchFolderForTesting("");
  }

  /// A camera whose only format is `width` x `height`.
  void attachCamera(int width, int height) {
    auto& cam = platform->addCamera("Document Camera", "0ac8", "3500");
    // Keeps a copy of the camera's first offered format with the size replaced, and makes it the
    // only format, so the graph has to negotiate exactly width x height.
    media::MediaType t = cam.caps.front();
    t.width = width;
    t.height = height;
    cam.caps = {t};
  }
  void startPreview(int device = 1) {
    ASSERT_EQ(InitDll(device), 1);
    ASSERT_EQ(BeginVideo(device, kPreviewWindow, 0), 1);
    // Clears the engine log once preview has started, so calls made while binding and starting,
    // such as DIInit, are not counted as per-frame calls.
    engineClear();
  }
  sdk::CSampleGrabberCB& grabber(int device = 1) { return state().slot(device)->grabberCallback; }
  bridges::ImageAnalysisLibrary* engine(int device = 1) { return grabber(device).analysisLibrary(); }

  template <typename Fn>
  Fn engineFn(const char* name, int device = 1) {
    auto* lib = engine(device);
    // Yields null when the slot has no library or no loaded module, so the helpers below return an
    // empty log or 0 instead of failing.
    return lib && lib->module() ? reinterpret_cast<Fn>(dlsym(lib->module(), name)) : nullptr;
  }
  std::vector<std::string> engineCalls(int device = 1) {
    std::vector<std::string> out;
    auto count = engineFn<int (*)()>("FakeAnalysis_callCount", device);
    auto call = engineFn<const char* (*)(int)>("FakeAnalysis_call", device);
    if (!count || !call) return out;
    for (int i = 0, n = count(); i < n; ++i) out.emplace_back(call(i));
    return out;
  }
  void engineClear(int device = 1) {
    if (auto clear = engineFn<void (*)()>("FakeAnalysis_clear", device)) clear();
  }
  int engineIdentity(int device = 1) {
    auto id = engineFn<int (*)()>("FakeAnalysis_identity", device);
    return id ? id() : 0;
  }

  /// A frame of the slot's negotiated size, every byte `fill`.
  std::vector<uint8_t> frame(int width, int height, uint8_t fill = 0x10) {
    // Rows are padded to a multiple of 4 bytes: 640 wide gives 1920 per row and 921600 in all; 999
    // wide gives 2997 rounded to 3000.
    return std::vector<uint8_t>(size_t((width * 3 + 3) & ~3) * height, fill);
  }
};

}  // namespace zq::test
