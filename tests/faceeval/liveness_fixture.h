// A private folder, the SDK's log in it and the demo holder's card photo, for
// the liveness runs through the SDK (recorded clips and the virtual scenes).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/zqfaceeval/liveness_eval.h"

namespace zq::faceeval::testing {

class LivenessFixture : public ::testing::Test {
 protected:
  explicit LivenessFixture(const char* name) : name_(name) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / (name_ + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    setenv("ZQSCAN_LOG_FILE", (dir_ / "zq.log").c_str(), 1);
    run_.cardPhoto = std::string(ZQ_DEMO_DIR) + "/cards/holder.jpg";
    // The program's default: the live holder passes well within it even on
    // a loaded machine or a sanitizer build; attacks run to its end.
    run_.timeoutSeconds = 5;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The one presentation of `kind` (a failure when there is not exactly one).
  const PresentationResult& only(const std::vector<KindResult>& results, const std::string& kind) {
    for (const auto& k : results)
      if (k.name == kind && k.presentations.size() == 1) return k.presentations[0];
    ADD_FAILURE() << "no single presentation of " << kind;
    static PresentationResult none;
    return none;
  }

  std::string name_;
  std::filesystem::path dir_;
  LivenessRun run_;
};

}  // namespace zq::faceeval::testing
