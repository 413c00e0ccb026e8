// A fresh SDK state over the fake media backend for every test, with the
// message boxes and the log file captured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/fake/fake_platform.h"
#include "sdk/core/error_report.h"
#include "sdk/core/sdk_state.h"
#include "sdk/include/zqscan.h"

namespace zq::test {

// Each test gets a folder named by process id and test name. The log is redirected into that
// folder, a new fake platform is installed into SdkState, and message-box texts are collected into
// messages.
class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zqsdk-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    logPath_ = (dir_ / "zq.log").string();
    ::setenv("ZQSCAN_LOG_FILE", logPath_.c_str(), 1);
    platform = std::make_shared<media::fake::FakePlatform>();
    sdk::SdkState::resetForTesting(platform);
    // Error boxes start off; fixtures that need error texts turn them on.
    sdk::setErrorBoxEnabled(false);
    // Keeps only the box's text; the second argument is dropped.
    sdk::setMessageBoxHook([this](const std::string& text, const std::string&) {
      messages.push_back(text);
    });
  }
  void TearDown() override {
    // Installs another fresh fake platform and clears the hook and the clock, so nothing of this
    // test's state reaches the next.
    sdk::SdkState::resetForTesting(std::make_shared<media::fake::FakePlatform>());
    sdk::setMessageBoxHook(nullptr);
    sdk::setLocalClock(nullptr);
    sdk::setErrorBoxEnabled(false);
    std::filesystem::remove_all(dir_);
  }

  /// Three cameras of one unit and a microphone.
  void attachUnit() {
    platform->addCamera("Document Camera", "0AC8", "3500");
    platform->addCamera("Face Camera", "0ac8", "3501");
    platform->addCamera("IR Camera", "0ac8", "3502");
    platform->addMicrophone("Microphone");
  }

  // Returns the redirected log's content, or an empty string if nothing was written.
  std::string logText() {
    std::ifstream in(logPath_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  sdk::SdkState& state() { return sdk::SdkState::instance(); }

  std::shared_ptr<media::fake::FakePlatform> platform;
  std::vector<std::string> messages;
  std::filesystem::path dir_;
  std::string logPath_;
};

}  // namespace zq::test
