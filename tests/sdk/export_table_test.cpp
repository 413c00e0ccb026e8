// The shipped library exports exactly the SDK's 46 functions and its optional
// additions, which callers resolve only when present.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

// The 46 required export names. A duplicate entry would be dropped by the set and caught by the
// size check below.
const std::set<std::string> kExports = {
    "InitDll", "InitDllForFI", "UnInitDll", "GetVideoStatus", "GetVEvent", "GetLibInfo",
    "ShowErrorBox", "SetTempDir", "GetPid", "_TestDll", "BeginVideo", "StopVideo", "PauseVideo",
    "RestoreVideo", "DrawImageForPreview", "SetTurn", "GetTurn", "FormatDlgForPreview",
    "PropertyDlgForPreview", "GetVCaps", "SetVFormat", "SetMJPG", "GetVParam", "SetPrest",
    "SetPosi", "GetPicture", "GetPictureMem", "setAutoCrop", "SetMode", "BeginPDF",
    "GetPicturePDF", "DelPicturePDF", "EndPDF", "BeginRecordVideo", "PauseRecordVideo",
    "StopRecordVideo", "ZQRCInit", "ZQRCGetMsg", "ZQRCGetBmp", "ZQRCUnit", "ZQFICreate",
    "ZQFIDetectFace", "ZQFIStopDetectFace", "ZQFIStartIdentifyThread", "ZQFIPhotoCompare",
    "ZQFIRelease"};

// Names that may be exported besides the required ones.
const std::set<std::string> kOptionalExports = {"ZQRCGetPortState"};

// ZQ_STAGE_DIR names the folder holding the built libZQscan.so.
std::string libraryPath() { return std::string(std::getenv("ZQ_STAGE_DIR")) + "/libZQscan.so"; }

TEST(ExportTable, AllFortySixResolve) {
  ASSERT_EQ(kExports.size(), 46u);
  // Kept loaded after dlclose: libraries it pulls in allocate once at load,
  // which a leak checker would report as lost once they were unloaded.
  void* lib = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(lib, nullptr) << dlerror();
  // Each required and optional name must resolve through dlsym. Each missing name is reported
  // separately.
  for (auto& name : kExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  for (auto& name : kOptionalExports) EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  using LibInfo = int (*)(char*);
  // The version text is 14 characters plus its terminator, so 16 bytes leave room.
  char buffer[16] = {};
  reinterpret_cast<LibInfo>(dlsym(lib, "GetLibInfo"))(buffer);
  EXPECT_STREQ(buffer, "Ver3.4 2018-12");
  dlclose(lib);
}

TEST(ExportTable, NothingElseIsExported) {
  // nm -D --defined-only lists only the symbols the library itself defines in its dynamic table.
  std::string cmd = "nm -D --defined-only " + libraryPath();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> defined;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    char type;
    char name[900];
    // The address is skipped. The type letters counted as exports are text, data, bss, weak, weak
    // object, read-only and unique global; %899s keeps a name within its buffer.
    if (sscanf(line, "%*s %c %899s", &type, name) == 2 && (type == 'T' || type == 'D' || type == 'B' || type == 'W' || type == 'V' || type == 'R' || type == 'u'))
      defined.insert(name);
  }
  pclose(p);
  std::set<std::string> extra;
  for (auto& n : defined)
    if (!kExports.count(n) && !kOptionalExports.count(n)) extra.insert(n);
  // Only the first unexpected name is printed, though every extra one fails the check.
  EXPECT_TRUE(extra.empty()) << "unexpected export: " << *extra.begin();
  // The reverse check: every required name must be defined, not just resolvable.
  for (auto& n : kExports) EXPECT_TRUE(defined.count(n)) << n;
}

}  // namespace
