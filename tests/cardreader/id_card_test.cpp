// The program's card decoding: the text block to IdCardInfo, and one card read.
#include "app/verify/id_card.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/text/text_codec.h"

namespace zq::test {
namespace {

namespace fs = std::filesystem;
using app::IdCardInfo;

// Decoded fields come back as GBK bytes, so each expected UTF-8 literal is converted to GBK before
// comparing.
std::string gbk(const char* utf8) { return text::utf8ToGbk(utf8); }

// A text block written field by field, each padded with blanks like a card.
struct Block {
  // The 256-byte text block as 128 UTF-16 units, low byte first: unit n occupies bytes 2n and
  // 2n+1.
  std::array<uint8_t, 256> bytes{};
  // Fills units unit..unit+width-1 with `text`, cutting it to width or padding it with blanks. For
  // example, put(15, 1, u"2") sets byte 30 to 0x32 and byte 31 to 0. Callers keep unit+width at
  // most 128.
  Block& put(size_t unit, size_t width, std::u16string_view text) {
    for (size_t i = 0; i < width; ++i) {
      char16_t c = i < text.size() ? text[i] : u' ';
      bytes[(unit + i) * 2] = static_cast<uint8_t>(c & 0xFF);
      bytes[(unit + i) * 2 + 1] = static_cast<uint8_t>(c >> 8);
    }
    return *this;
  }
  // Field layout in units: name 0..14, sex 15, nation 16..17, birth date 18..25 (written with
  // put), address 26..60, id 61..78, authority 79..93, validity 94..109.
  Block& name(std::u16string_view t) { return put(0, 15, t); }
  Block& sex(std::u16string_view t) { return put(15, 1, t); }
  Block& nation(std::u16string_view t) { return put(16, 2, t); }
  Block& address(std::u16string_view t) { return put(26, 35, t); }
  // Start fills units 94..101 and end fills 102..109, and the units after them stay zero.
  Block& validity(std::u16string_view from, std::u16string_view to) {
    return put(94, 8, from).put(102, 8, to);
  }
};

// The baseline card. Each test changes one field of it and compares the result against the
// unchanged fields.
Block ordinaryCard() {
  Block b;
  b.name(u"林晓燕").sex(u"2").nation(u"01").put(18, 8, u"19800115");
  b.address(u"北京市海淀区中关村南大街5号").put(61, 18, u"11010819800115302X");
  b.put(79, 15, u"北京市公安局海淀分局").validity(u"20200115", u"20400115");
  return b;
}

// The table is a function-local static, so it is built once and shared by every call to decode.
IdCardInfo decode(const Block& b) {
  static const app::NationTable nations;
  return app::decodeCardText(b.bytes.data(), nations);
}

TEST(IdCardDecode, AnOrdinaryCard) {
  IdCardInfo card = decode(ordinaryCard());
  EXPECT_EQ(card.name, gbk("林晓燕"));  // trailing blanks trimmed
  EXPECT_EQ(card.sex, gbk("女"));
  EXPECT_EQ(card.nation, gbk("汉"));
  EXPECT_EQ(card.birthDate, "19800115");
  // The address keeps its padding: 14 characters and 21 blanks.
  EXPECT_EQ(card.address, gbk("北京市海淀区中关村南大街5号") + std::string(21, ' '));
  EXPECT_EQ(card.idNumber, "11010819800115302X");
  // The authority has 10 characters in a 15-unit field, so 5 blanks remain. Like the address, it
  // keeps its padding; only the name is trimmed.
  EXPECT_EQ(card.authority, gbk("北京市公安局海淀分局") + std::string(5, ' '));
  EXPECT_EQ(card.validStart, "20200115");
  EXPECT_EQ(card.validEnd, "20400115");
  EXPECT_EQ(app::validityText(card), "20200115-20400115");
}

// Sex codes 1 and 2 become names, while 9 and 0 come through as the digit itself. A nation gets a
// name only when both units are ASCII digits forming 01..56.
TEST(IdCardDecode, SexAndNationCodes) {
  struct Case {
    std::u16string_view sex, nation;
    const char* sexText;
    const char* nationText;
  };
  const Case cases[] = {
      {u"1", u"01", "男", "汉"},
      {u"2", u"56", "女", "基诺"},
      {u"9", u"15", "9", "土家"},
      {u"0", u"29", "0", "柯尔克孜"},
      {u"1", u"43", "男", "乌孜别克"},
      // Outside 01..56, or not two digits: no nation.
      {u"1", u"00", "男", ""},
      {u"1", u"57", "男", ""},
      {u"1", u"99", "男", ""},
      {u"1", u"1 ", "男", ""},
      {u"1", u" 1", "男", ""},
      {u"1", u"a1", "男", ""},
      {u"1", u"\uFF10\uFF11", "男", ""},  // full-width digits are not decimal digits here
  };
  for (const auto& c : cases) {
    Block b = ordinaryCard();
    b.sex(c.sex).nation(c.nation);
    IdCardInfo card = decode(b);
    EXPECT_EQ(card.sex, gbk(c.sexText)) << c.sexText;
    EXPECT_EQ(card.nation, gbk(c.nationText)) << c.nationText;
  }
  Block empty = ordinaryCard();
  // Nation unit 16 is bytes 32 and 33. Zeroing them ends the field before any digit is seen.
  empty.bytes[32] = empty.bytes[33] = 0;  // nation field ends at once
  EXPECT_EQ(decode(empty).nation, "");
}

// Every code from 1 to 56 has a name, and codes outside that range, negatives included, give an
// empty string.
TEST(IdCardDecode, NationTableHoldsTheFiftySixNames) {
  app::NationTable nations;
  EXPECT_EQ(nations.name(1), gbk("汉"));
  EXPECT_EQ(nations.name(2), gbk("蒙古"));
  EXPECT_EQ(nations.name(31), gbk("达斡尔"));
  EXPECT_EQ(nations.name(44), gbk("俄罗斯"));
  EXPECT_EQ(nations.name(56), gbk("基诺"));
  for (int code = 1; code <= 56; ++code) EXPECT_FALSE(nations.name(code).empty()) << code;
  for (int code : {-1, 0, 57, 1000}) EXPECT_EQ(nations.name(code), "") << code;
}

// Only the name is trimmed. The 7-character start keeps its eighth unit as a blank, and the
// 2-character end keeps 6 blanks.
TEST(IdCardDecode, LongTermAndValidityBlanksKept) {
  Block b = ordinaryCard();
  b.validity(u"2016031", u"长期");  // a short start: its blank stays
  IdCardInfo card = decode(b);
  EXPECT_EQ(card.validEnd, gbk("长期") + "      ");
  // validityText does no trimming: it gives "2016031 ", then "-", then the padded end.
  EXPECT_EQ(app::validityText(card), "2016031 -" + gbk("长期") + "      ");
}

// The unmapped character becomes '?'. Trailing trimming removes the tab as well as the blanks.
TEST(IdCardDecode, CharactersOutsideGbkBecomeTheDefaultCharacter) {
  Block b = ordinaryCard();
  b.name(u"林\u4DAE \t");  // U+4DAE is not in GBK
  IdCardInfo card = decode(b);
  EXPECT_EQ(card.name, gbk("林") + "?");
  // The other fields are untouched.
  IdCardInfo plain = decode(ordinaryCard());
  EXPECT_EQ(card.address, plain.address);
  EXPECT_EQ(card.idNumber, plain.idNumber);
  EXPECT_EQ(card.nation, plain.nation);
}

// The id is written as "110108" with blank padding, and then unit 67 is zeroed so that only those
// six characters are read. Zeroing unit 0 empties the name.
TEST(IdCardDecode, AFieldEndsAtItsFirstZeroUnit) {
  Block b = ordinaryCard();
  b.put(61, 18, u"110108");
  b.bytes[(61 + 6) * 2] = b.bytes[(61 + 6) * 2 + 1] = 0;
  b.bytes[0] = b.bytes[1] = 0;  // empty name
  IdCardInfo card = decode(b);
  EXPECT_EQ(card.idNumber, "110108");
  EXPECT_EQ(card.name, "");
  EXPECT_EQ(card.authority, decode(ordinaryCard()).authority);  // the next field is whole
}

// The seed is fixed, so every run decodes the same blocks. On every third block, each high byte is
// either 0 or 0x4E..0x9D. The 15-unit name and the 35-unit address take at most 2 GBK bytes per
// character, which gives the limits of 30 and 70.
TEST(IdCardDecode, AnyBlockIsDecodedWithinBounds) {
  // Random blocks of every kind: the sanitizer build watches the reads.
  std::mt19937 random(2024);
  const app::NationTable nations;
  for (int i = 0; i < 3000; ++i) {
    std::array<uint8_t, 256> block;
    for (auto& b : block) b = static_cast<uint8_t>(random());
    if (i % 3 == 0)  // mostly CJK and ASCII, like real cards
      for (size_t u = 0; u < 128; ++u)
        block[u * 2 + 1] = static_cast<uint8_t>(random() % 2 ? 0 : 0x4E + random() % 0x50);
    IdCardInfo card = app::decodeCardText(block.data(), nations);
    EXPECT_LE(card.name.size(), 30u);
    EXPECT_LE(card.address.size(), 70u);
  }
}

// Each test gets its own temporary folder, named by process id and test name, which is removed
// both before and after the test.
class IdCardReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("zqidcard-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  /// A reader that answers `result` and fills the blocks like a card read.
  app::CardMessageReader reader(int result) {
    // The fake reader counts its calls and notes whether all three buffers and length outputs
    // arrived zeroed. It then copies in the ordinary card and a 1024-byte photo whose byte i is
    // i*7 mod 256. It never sets the length outputs, yet the first read test still expects a
    // 1024-byte photo file.
    return [this, result](unsigned char* text, unsigned int* textLength, unsigned char* photo,
                          unsigned int* photoLength, unsigned char* fingerprint,
                          unsigned int* fingerprintLength) {
      ++calls;
      // The blocks come in cleared.
      for (size_t i = 0; i < 256; ++i) cleared &= text[i] == 0;
      for (size_t i = 0; i < 1024; ++i) cleared &= photo[i] == 0 && fingerprint[i] == 0;
      cleared &= *textLength == 0 && *photoLength == 0 && *fingerprintLength == 0;
      std::memcpy(text, ordinaryCard().bytes.data(), 256);
      for (size_t i = 0; i < 1024; ++i) photo[i] = static_cast<unsigned char>(i * 7);
      return result;
    };
  }
  std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir;
  int calls = 0;
  // Becomes false as soon as any call finds a nonzero byte or length.
  bool cleared = true;
  app::NationTable nations;
};

TEST_F(IdCardReadTest, ACardReadFillsTheCardAndWritesThePhoto) {
  IdCardInfo current;
  app::CardTexts texts;
  const auto wlt = dir / "zp.wlt";
  // The 3000 bytes ensure that a photo file which was not truncated would be longer than 1024
  // bytes.
  std::ofstream(wlt) << std::string(3000, 'o');  // an older, longer file is truncated
  ASSERT_EQ(app::readIdCard(reader(1), nations, current, texts, wlt.string()), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(cleared);
  EXPECT_EQ(current.name, gbk("林晓燕"));
  EXPECT_EQ(texts.name, current.name);
  EXPECT_EQ(texts.sex, gbk("女"));
  EXPECT_EQ(texts.birthDate, "19800115");
  EXPECT_EQ(texts.idNumber, "11010819800115302X");
  EXPECT_EQ(texts.validity, "20200115-20400115");
  std::string photo = fileBytes(wlt);
  ASSERT_EQ(photo.size(), 1024u);
  // The last byte checks the order: 1023*7 = 7161, and its low byte is 249.
  EXPECT_EQ(static_cast<unsigned char>(photo[1023]), static_cast<unsigned char>(1023 * 7));
}

// For results 0, 2 and -1, readIdCard returns the result unchanged and touches neither the card,
// the texts nor the photo file.
TEST_F(IdCardReadTest, NoCardChangesNothing) {
  IdCardInfo current;
  current.name = "previous";
  app::CardTexts texts;
  texts.name = "previous";
  const auto wlt = dir / "zp.wlt";
  for (int result : {0, 2, -1}) {
    EXPECT_EQ(app::readIdCard(reader(result), nations, current, texts, wlt.string()), result);
    EXPECT_EQ(current.name, "previous");
    EXPECT_EQ(texts.name, "previous");
    EXPECT_FALSE(fs::exists(wlt));
  }
}

// The folder "no" does not exist, so the photo cannot be written. The card is decoded into
// `current` before that failure, and it stays.
TEST_F(IdCardReadTest, APhotoFileThatCannotBeWrittenFailsTheRead) {
  IdCardInfo current;
  app::CardTexts texts;
  EXPECT_EQ(app::readIdCard(reader(1), nations, current, texts, (dir / "no" / "zp.wlt").string()),
            app::kCardPhotoNotWritten);
  EXPECT_EQ(current.name, gbk("林晓燕"));  // the decoded card stays
}

}  // namespace
}  // namespace zq::test
