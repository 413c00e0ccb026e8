// A scratch program folder per test and sample records.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/records/record_store.h"
#include "platform/text/text_codec.h"

namespace zq::records::test {

// The weekday comes from timegm on the date at noon UTC, so only the date fields feed it; the
// given hour, minute, second and milliseconds are copied as they are.
inline RecordTime timeAt(int y, int mo, int d, int h, int mi, int s, int ms) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  timegm(&tm);  // fills the day of week
  RecordTime t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.dayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  t.milliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

// Text fields are stored as GBK, the way the record keeps them; digit-only fields need no
// conversion.
inline app::IdCardInfo sampleCard(const char* utf8Name = "张三", const char* id = "11010119900101123X") {
  app::IdCardInfo c;
  c.name = text::utf8ToGbk(utf8Name);
  c.sex = text::utf8ToGbk("男");
  c.nation = text::utf8ToGbk("汉");
  c.birthDate = "19900101";
  c.address = text::utf8ToGbk("北京市东城区景山前街4号");
  c.idNumber = id;
  c.validStart = "20150601";
  c.validEnd = "20350601";
  c.authority = text::utf8ToGbk("北京市公安局东城分局");
  return c;
}

inline VerificationRecord sampleRecord(const RecordTime& t, const char* utf8Name = "张三",
                                       const char* id = "11010119900101123X", bool passed = true) {
  VerificationRecord r;
  fillFromCard(r, sampleCard(utf8Name, id));
  r.time = t;
  // A passed record scores 0.91 and a failed one 0.42; colour liveness is -1, stored as off, and
  // infrared is 0.874.
  r.setVerdict(passed ? 0.91f : 0.42f, -1.0f, 0.874f, passed);
  return r;
}

class RecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp turns XXXXXX into a new folder for each test, and TearDown removes it with all its
    // contents.
    char tmpl[] = "/tmp/zq-records-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Only the permission bits; if stat fails, st stays zeroed and 0 is returned.
  static unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  }
  std::filesystem::path dir_;
};

}  // namespace zq::records::test
