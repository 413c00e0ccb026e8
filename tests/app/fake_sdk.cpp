#include "fake_sdk.h"

#include <map>

namespace zq::test {

int FakeSdk::initDllForFI = 1;
int FakeSdk::beginVideo = 1;
int FakeSdk::vparamWidth = 640, FakeSdk::vparamHeight = 480;
int FakeSdk::newWidth = 640, FakeSdk::newHeight = 480;

// A function-local static, so the log exists before any fake is first called, whatever order
// static initialisation runs in.
std::vector<std::string>& FakeSdk::calls() {
  static std::vector<std::string> log;
  return log;
}

void FakeSdk::reset() {
  calls().clear();
  // Leaves the format-dialog flag alone; only resolver() clears it.
  initDllForFI = beginVideo = 1;
  vparamWidth = newWidth = 640;
  vparamHeight = newHeight = 480;
}

namespace {
// Set by FormatDlgForPreview; it chooses which pair of sizes GetVParam reports.
bool g_formatShown = false;
void log(const std::string& s) { FakeSdk::calls().push_back(s); }
std::string n(int v) { return std::to_string(v); }

int BeginVideo(int d, ZQ_HWND, int) { log("BeginVideo(" + n(d) + ")"); return FakeSdk::beginVideo; }
int StopVideo(int d) { log("StopVideo(" + n(d) + ")"); return 1; }
int PauseVideo(int d) { log("PauseVideo(" + n(d) + ")"); return 1; }
int RestoreVideo(int d, ZQ_HWND, int) { log("RestoreVideo(" + n(d) + ")"); return 0; }
int InitDllForFI(int d) { log("InitDllForFI(" + n(d) + ")"); return FakeSdk::initDllForFI; }
int SetPosi(int d, int l, int t, int w, int h) {
  log("SetPosi(" + n(d) + "," + n(l) + "," + n(t) + "," + n(w) + "," + n(h) + ")");
  return 1;
}
int FormatDlgForPreview(int d) { log("FormatDlgForPreview(" + n(d) + ")"); g_formatShown = true; return 1; }
int PropertyDlgForPreview(int d) { log("PropertyDlgForPreview(" + n(d) + ")"); return 1; }
// Kind 1 is the width and any other kind the height. For example, once the dialog has run and
// newWidth is 640, kind 1 gives 640 even when vparamWidth is 1280.
int GetVParam(int, int kind) {
  if (kind == 1) return g_formatShown ? FakeSdk::newWidth : FakeSdk::vparamWidth;
  return g_formatShown ? FakeSdk::newHeight : FakeSdk::vparamHeight;
}
int UnInitDll(int d) { log("UnInitDll(" + n(d) + ")"); return 1; }
int ZQFICreate(int o) { log("ZQFICreate(" + n(o) + ")"); return 1; }
int ZQFIDetectFace(int d, int, int) { log("ZQFIDetectFace(" + n(d) + ")"); return 1; }
int ZQFIStopDetectFace(int d) { log("ZQFIStopDetectFace(" + n(d) + ")"); return 1; }
int ZQFIStartIdentifyThread(const char*, float, int, int, int, const char*, ZQ_IdentifyResultCallback) {
  log("ZQFIStartIdentifyThread");
  return 1;
}
int ZQFIPhotoCompare(int, int, int, int) { log("ZQFIPhotoCompare"); return 1; }
int ZQFIRelease() { log("ZQFIRelease()"); return 1; }
int ZQRCInit() { log("ZQRCInit()"); return 1; }
int ZQRCGetMsg(unsigned char*, unsigned int*, unsigned char*, unsigned int*, unsigned char*,
               unsigned int*) {
  // Logs only, leaves every buffer untouched, and returns 0.
  log("ZQRCGetMsg");
  return 0;
}
int ZQRCGetBmp(const char*, int) { log("ZQRCGetBmp"); return 1; }
int ZQRCUnit() { log("ZQRCUnit()"); return 1; }

// Stores every fake as a plain void*, so whoever resolves a name must cast it back to that fake's
// exact signature.
template <typename F>
void* fn(F* f) {
  return reinterpret_cast<void*>(f);
}
}  // namespace

app::SdkBinding::Resolver FakeSdk::resolver(std::set<std::string> missing) {
  g_formatShown = false;
  // Built once on the first call; `missing` is copied into each returned resolver instead.
  static const std::map<std::string, void*> table = {
      {"BeginVideo", fn(BeginVideo)}, {"StopVideo", fn(StopVideo)},
      {"PauseVideo", fn(PauseVideo)}, {"RestoreVideo", fn(RestoreVideo)},
      {"InitDllForFI", fn(InitDllForFI)}, {"SetPosi", fn(SetPosi)},
      {"FormatDlgForPreview", fn(FormatDlgForPreview)},
      {"PropertyDlgForPreview", fn(PropertyDlgForPreview)}, {"GetVParam", fn(GetVParam)},
      {"UnInitDll", fn(UnInitDll)}, {"ZQFICreate", fn(ZQFICreate)},
      {"ZQFIDetectFace", fn(ZQFIDetectFace)}, {"ZQFIStopDetectFace", fn(ZQFIStopDetectFace)},
      {"ZQFIStartIdentifyThread", fn(ZQFIStartIdentifyThread)},
      {"ZQFIPhotoCompare", fn(ZQFIPhotoCompare)}, {"ZQFIRelease", fn(ZQFIRelease)},
      {"ZQRCInit", fn(ZQRCInit)}, {"ZQRCGetMsg", fn(ZQRCGetMsg)}, {"ZQRCGetBmp", fn(ZQRCGetBmp)},
      {"ZQRCUnit", fn(ZQRCUnit)},
  };
  return [missing](const char* name) -> void* {
    // Listed names give nullptr even when a fake exists. Names absent from the table also give
    // nullptr, such as GetVEvent.
    if (missing.count(name) != 0) return nullptr;
    const auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
  };
}

}  // namespace zq::test
