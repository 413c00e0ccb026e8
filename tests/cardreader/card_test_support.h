// A card slot folder of its own for every test, the staged reader libraries
// and the demo cards.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "devices/cardreader/card_file.h"
#include "devices/cardreader/slot.h"

namespace zq::test {

namespace fs = std::filesystem;

/// The program folder; set by CTest (ZQ_STAGE_DIR).
inline fs::path stageDir() {
  const char* stage = std::getenv("ZQ_STAGE_DIR");
  return fs::path(stage ? stage : "ZQ_STAGE_DIR-is-not-set");
}
inline fs::path demoCards() { return fs::path(ZQ_DEMO_CARDS_DIR); }

inline std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class CardSlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("zqcard-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "slot");
    slot = dir / "slot";
    ::setenv(cardreader::kSlotEnv, slot.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(cardreader::kSlotEnv);
    fs::remove_all(dir);
  }

  /// The demo card with `extra` card-file lines (failure requests) appended.
  cardreader::CardFile demoCard(const std::string& extra = {}, const char* name = "demo.card") {
    std::string why;
    auto card = cardreader::parseCardFile(readBytes(demoCards() / name) + extra, &why);
    EXPECT_TRUE(card) << why;
    return card.value_or(cardreader::CardFile{});
  }
  void place(const cardreader::CardFile& card, const char* name = "demo.card") {
    std::string why;
    ASSERT_TRUE(cardreader::placeCard(slot, card, demoCards() / name, &why)) << why;
  }

  fs::path dir;
  fs::path slot;
};

}  // namespace zq::test
