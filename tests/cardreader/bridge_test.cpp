// The SDK's card reader bridge against the staged virtual reader: the vendor
// call sequence, its status codes, loading and releasing the libraries.
#include <dlfcn.h>

#include <array>
#include <vector>

#include "card_test_support.h"
#include "sdk/bridges/card_reader.h"
#include "sdk/core/error_report.h"
#include "sdk/include/zqscan.h"

namespace zq::test {
namespace {

class CardBridgeTest : public CardSlotTest {
 protected:
  void SetUp() override {
    CardSlotTest::SetUp();
    sdk::setMessageBoxHook(
        [this](const std::string& shown, const std::string&) { messages.push_back(shown); });
  }
  void TearDown() override {
    sdk::setMessageBoxHook(nullptr);
    CardSlotTest::TearDown();
  }

  static std::string stageFolder() { return stageDir().string() + "/"; }

  /// Calls that reached the reader loaded by `lib` since the last read of the log.
  std::string calls(const sdk::CardReaderLibrary& lib) { return callsOf(lib.sdtapiModule()); }
  static std::string callsOf(void* module) {
    using LogFn = int (*)(char*, int);
    using ClearFn = void (*)();
    auto log = reinterpret_cast<LogFn>(dlsym(module, "SDTV_CallLog"));
    auto clear = reinterpret_cast<ClearFn>(dlsym(module, "SDTV_ClearCallLog"));
    if (!log || !clear) return "<no call log>";
    std::string text(static_cast<size_t>(log(nullptr, 0)) + 1, '\0');
    log(text.data(), static_cast<int>(text.size()));
    text.resize(text.size() - 1);
    clear();
    return text;
  }

  int read(sdk::CardReaderLibrary& lib) {
    text.fill(0);
    photo.fill(0);
    return lib.GetMsg(text.data(), &textLength, photo.data(), &photoLength, fingerprint.data(),
                      &fingerprintLength);
  }

  std::vector<std::string> messages;
  std::array<unsigned char, 256> text{};
  std::array<unsigned char, 1024> photo{};
  std::array<unsigned char, 1024> fingerprint{};
  unsigned int textLength = 0, photoLength = 0, fingerprintLength = 0;
};

constexpr char kFullRead[] =
    "OpenPort(1001)=0x90 StartFindIDCard(1001)=0x9F SelectIDCard(1001)=0x90 "
    "ReadBaseFPMsg(1001)=0x90 ClosePort(1001)=0x90";
constexpr char kNoCardRead[] =
    "OpenPort(1001)=0x90 StartFindIDCard(1001)=0x80 SelectIDCard(1001)=0x81 "
    "ReadBaseFPMsg(1001)=0x41 ClosePort(1001)=0x90";

TEST_F(CardBridgeTest, ReadsAPlacedCardOncePerPlacement) {
  sdk::CardReaderLibrary lib;
  ASSERT_EQ(lib.Init(stageFolder()), 1);
  EXPECT_TRUE(messages.empty());
  place(demoCard());
  calls(lib);
  ASSERT_EQ(read(lib), 1);
  EXPECT_EQ(calls(lib), kFullRead);
  EXPECT_EQ(textLength, 256u);
  EXPECT_EQ(photoLength, 1024u);
  EXPECT_EQ(fingerprintLength, 0u);
  auto expected = cardreader::encodeTextBlock(demoCard());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), text.begin()));
  EXPECT_EQ(std::string(photo.begin(), photo.begin() + 4), "ZQWL");

  // The card stays on the reader but is not found again...
  EXPECT_EQ(read(lib), 0);
  EXPECT_EQ(calls(lib), kNoCardRead);
  // ...until it is taken off and put back.
  place(demoCard());
  EXPECT_EQ(read(lib), 1);
  cardreader::removeCards(slot, nullptr);
  EXPECT_EQ(read(lib), 0);
}

TEST_F(CardBridgeTest, EveryStepOfTheProtocol) {
  struct Case {
    const char* cardLines;
    int result;
    const char* calls;
  };
  const Case cases[] = {
      // 0x80 and 0x81 go on to the read, which decides.
      {"status_find=0x80\nstatus_select=0x81\n", 1,
       "OpenPort(1001)=0x90 StartFindIDCard(1001)=0x80 SelectIDCard(1001)=0x81 "
       "ReadBaseFPMsg(1001)=0x90 ClosePort(1001)=0x90"},
      // A port that did not open is not closed.
      {"fail=open\n", 0, "OpenPort(1001)=0x01"},
      {"status_open=0x91\n", 0, "OpenPort(1001)=0x91"},
      {"fail=find\n", 0, "OpenPort(1001)=0x90 StartFindIDCard(1001)=0x05 ClosePort(1001)=0x90"},
      {"fail=select\n", 0,
       "OpenPort(1001)=0x90 StartFindIDCard(1001)=0x9F SelectIDCard(1001)=0x05 "
       "ClosePort(1001)=0x90"},
      // The card taken off between find and read.
      {"fail=read\n", 0,
       "OpenPort(1001)=0x90 StartFindIDCard(1001)=0x9F SelectIDCard(1001)=0x90 "
       "ReadBaseFPMsg(1001)=0x41 ClosePort(1001)=0x90"},
      {"status_read=0x9F\n", 0,
       "OpenPort(1001)=0x90 StartFindIDCard(1001)=0x9F SelectIDCard(1001)=0x90 "
       "ReadBaseFPMsg(1001)=0x9F ClosePort(1001)=0x90"},
  };
  sdk::CardReaderLibrary lib;
  ASSERT_EQ(lib.Init(stageFolder()), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cardLines);
    place(demoCard(c.cardLines));
    calls(lib);
    EXPECT_EQ(read(lib), c.result);
    EXPECT_EQ(calls(lib), c.calls);
  }
}

// A read answers 0 both for an empty reader and for no reader at all; the
// port state tells them apart, and follows a reader that comes back.
TEST_F(CardBridgeTest, NoReaderAttachedIsToldApartFromNoCard) {
  sdk::CardReaderLibrary lib;
  ASSERT_EQ(lib.Init(stageFolder()), 1);
  EXPECT_EQ(lib.PortState(), -1);  // no read yet
  EXPECT_EQ(read(lib), 0);         // an empty reader
  EXPECT_EQ(lib.PortState(), 1);
  ::unsetenv(cardreader::kSlotEnv);
  calls(lib);
  EXPECT_EQ(read(lib), 0);
  EXPECT_EQ(calls(lib), "OpenPort(1001)=0x01");
  EXPECT_EQ(lib.PortState(), 0);
  const fs::path later = dir / "plugged-later";
  ::setenv(cardreader::kSlotEnv, later.c_str(), 1);
  EXPECT_EQ(read(lib), 0);
  EXPECT_EQ(calls(lib), "OpenPort(1001)=0x01");
  EXPECT_EQ(lib.PortState(), 0);
  fs::create_directories(later);  // the reader plugged in
  EXPECT_EQ(read(lib), 0);
  EXPECT_EQ(lib.PortState(), 1);
  EXPECT_EQ(lib.Unit(), 1);
  EXPECT_EQ(lib.PortState(), -1);
}

TEST_F(CardBridgeTest, NothingIsCalledWhileUnbound) {
  place(demoCard());
  // A handle of our own keeps the reader loaded to watch its calls.
  void* reader = dlopen((stageDir() / "libsdtapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(reader, nullptr) << dlerror();
  callsOf(reader);
  writeBytes(dir / "zp.wlt", std::string(1024, '\0'));
  {
    sdk::CardReaderLibrary lib;
    EXPECT_EQ(read(lib), 0);  // before Init
    EXPECT_EQ(lib.GetBmp((dir / "zp.wlt").c_str(), 1), 0);
    ASSERT_EQ(lib.Init(stageFolder()), 1);
    EXPECT_EQ(lib.sdtapiModule(), reader);  // the same loaded library
    EXPECT_EQ(lib.Unit(), 1);
    EXPECT_EQ(lib.sdtapiModule(), nullptr);
    EXPECT_EQ(lib.wltrsModule(), nullptr);
    EXPECT_EQ(read(lib), 0);  // after Unit
    EXPECT_EQ(lib.GetBmp((dir / "zp.wlt").c_str(), 1), 0);
    EXPECT_EQ(lib.Unit(), 1);  // twice is fine
  }
  EXPECT_EQ(callsOf(reader), "");
  EXPECT_FALSE(fs::exists(dir / "zp.bmp"));
  dlclose(reader);
}

TEST_F(CardBridgeTest, MissingBlocksAreRefusedBeforeTheReader) {
  sdk::CardReaderLibrary lib;
  ASSERT_EQ(lib.Init(stageFolder()), 1);
  place(demoCard());
  calls(lib);
  EXPECT_EQ(lib.GetMsg(nullptr, &textLength, photo.data(), &photoLength, fingerprint.data(),
                       &fingerprintLength),
            0);
  EXPECT_EQ(
      lib.GetMsg(text.data(), &textLength, photo.data(), &photoLength, fingerprint.data(), nullptr),
      0);
  EXPECT_EQ(calls(lib), "");
}

TEST_F(CardBridgeTest, DecodesThePhotoBesideTheFile) {
  sdk::CardReaderLibrary lib;
  ASSERT_EQ(lib.Init(stageFolder()), 1);
  place(demoCard());
  ASSERT_EQ(read(lib), 1);
  const auto wlt = dir / "zp.wlt";
  writeBytes(wlt, std::string(photo.begin(), photo.end()));
  EXPECT_EQ(lib.GetBmp(wlt.c_str(), 1), 1);
  std::string bmp = readBytes(dir / "zp.bmp");
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // The decoder's own failure code comes back unchanged.
  writeBytes(wlt, std::string(1024, 'x'));
  EXPECT_EQ(lib.GetBmp(wlt.c_str(), 1), -2);
  EXPECT_EQ(lib.GetBmp((dir / "missing.wlt").c_str(), 1), -1);
}

TEST_F(CardBridgeTest, MissingLibrariesAreNamed) {
  const fs::path folder = dir / "sdk";
  fs::create_directories(folder);
  const std::string prefix = folder.string() + "/";
  sdk::CardReaderLibrary lib;
  // Neither library: only the port library is named.
  EXPECT_EQ(lib.Init(prefix), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"加载libsdtapi.so失败！"});

  // The port library alone: only the decoder is named, and it stays loaded.
  messages.clear();
  fs::copy_file(stageDir() / "libsdtapi.so", folder / "libsdtapi.so");
  EXPECT_EQ(lib.Init(prefix), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"加载libWltRS.so失败！"});
  void* portLibrary = lib.sdtapiModule();
  ASSERT_NE(portLibrary, nullptr);
  EXPECT_EQ(read(lib), 0);  // nothing bound yet

  // The decoder supplied: the next Init binds without reloading the port library.
  messages.clear();
  fs::copy_file(stageDir() / "libWltRS.so", folder / "libWltRS.so");
  EXPECT_EQ(lib.Init(prefix), 1);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(lib.sdtapiModule(), portLibrary);
  place(demoCard());
  EXPECT_EQ(read(lib), 1);
  // A second Init loads nothing again.
  void* decoder = lib.wltrsModule();
  EXPECT_EQ(lib.Init(prefix), 1);
  EXPECT_EQ(lib.sdtapiModule(), portLibrary);
  EXPECT_EQ(lib.wltrsModule(), decoder);
}

TEST_F(CardBridgeTest, MissingEntryPointsRefuseTheirExport) {
  // A "port library" without the port functions: it loads, nothing is bound.
  const fs::path folder = dir / "sdk";
  fs::create_directories(folder);
  fs::copy_file(stageDir() / "libWltRS.so", folder / "libsdtapi.so");
  fs::copy_file(stageDir() / "libWltRS.so", folder / "libWltRS.so");
  sdk::CardReaderLibrary lib;
  EXPECT_EQ(lib.Init(folder.string() + "/"), 1);
  place(demoCard());
  EXPECT_EQ(read(lib), 0);
  writeBytes(dir / "x.wlt", "not a photo");
  EXPECT_EQ(lib.GetBmp((dir / "x.wlt").c_str(), 1), -2);  // the decoder is there
}

// The shipped library, loaded like a program loads it: it finds the reader
// libraries in its own folder.
TEST_F(CardBridgeTest, ThroughTheStagedSdk) {
  void* sdkLib = dlopen((stageDir() / "libZQscan.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(sdkLib, nullptr) << dlerror();
  auto init = reinterpret_cast<int (*)()>(dlsym(sdkLib, "ZQRCInit"));
  auto getMsg = reinterpret_cast<decltype(&ZQRCGetMsg)>(dlsym(sdkLib, "ZQRCGetMsg"));
  auto getBmp = reinterpret_cast<int (*)(const char*, int)>(dlsym(sdkLib, "ZQRCGetBmp"));
  auto unit = reinterpret_cast<int (*)()>(dlsym(sdkLib, "ZQRCUnit"));
  auto portState = reinterpret_cast<int (*)()>(dlsym(sdkLib, "ZQRCGetPortState"));
  ASSERT_TRUE(init && getMsg && getBmp && unit && portState);
  place(demoCard());
  EXPECT_EQ(getMsg(text.data(), &textLength, photo.data(), &photoLength, fingerprint.data(),
                   &fingerprintLength),
            0);  // before ZQRCInit
  ASSERT_EQ(init(), 1);
  ASSERT_EQ(getMsg(text.data(), &textLength, photo.data(), &photoLength, fingerprint.data(),
                   &fingerprintLength),
            1);
  EXPECT_EQ(portState(), 1);
  const auto wlt = dir / "zp.wlt";
  writeBytes(wlt, std::string(photo.begin(), photo.end()));
  EXPECT_EQ(getBmp(wlt.c_str(), 1), 1);
  EXPECT_TRUE(fs::exists(dir / "zp.bmp"));
  EXPECT_EQ(unit(), 1);
  EXPECT_EQ(getBmp(wlt.c_str(), 1), 0);
  dlclose(sdkLib);
}

}  // namespace
}  // namespace zq::test
