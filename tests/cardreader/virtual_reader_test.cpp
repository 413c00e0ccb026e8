// The virtual reader: card files, the text block it hands out, the photo
// block and its decoder library, and the reader's own view of a card.
#include <dlfcn.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>

#include "card_test_support.h"
#include "devices/cardreader/card_photo.h"
#include "devices/cardreader/photo_block.h"
#include "devices/cardreader/reader_status.h"

namespace zq::test {
namespace {

using namespace cardreader;

// Reads unit `unit` of a block, low byte first. Callers keep unit below 128.
uint16_t unitAt(const std::array<uint8_t, kTextBlockSize>& block, int unit) {
  return static_cast<uint16_t>(block[static_cast<size_t>(unit) * 2] |
                               block[static_cast<size_t>(unit) * 2 + 1] << 8);
}

// Card files hold key=value lines ending in LF or CRLF, with '#' comment lines. Values keep their
// blanks. fail names a step, and status_<step> takes a number that may be written in hex.
// Formatting the card and parsing it again gives the same fields, fail and status. The photo
// resolves against the card file's folder.
TEST(CardFile, ParsesAndWritesBack) {
  std::string why;
  auto card = parseCardFile(
      "# comment\r\nname=张 三 "
      "\r\nsex=1\nvalid_to=长期\nphoto=p.png\nfail=select\nstatus_find=0x80\n",
      &why);
  ASSERT_TRUE(card) << why;
  EXPECT_EQ(card->field("name"), "张 三 ");  // blanks are part of the value
  EXPECT_EQ(card->field("valid_to"), "长期");
  EXPECT_EQ(card->photo, "p.png");
  EXPECT_EQ(card->fail, Step::Select);
  EXPECT_EQ(card->status[static_cast<size_t>(Step::Find)], 0x80);
  auto again = parseCardFile(formatCardFile(*card));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fields, card->fields);
  EXPECT_EQ(again->fail, card->fail);
  EXPECT_EQ(again->status, card->status);
  EXPECT_EQ(resolvePhoto(*card, "/cards/x.card"), fs::path("/cards/p.png"));
}

// Six texts, each refused: a misspelled key, a line with no '=', fail with an unknown step, a
// status that is not a number, status_eject, and bytes that are not UTF-8. Every refusal fills
// why.
TEST(CardFile, RefusesWhatItDoesNotKnow) {
  for (const char* text : {"nmae=x\n", "name\n", "fail=later\n", "status_read=fast\n",
                           "status_eject=1\n", "name=\xff\xfe\n"}) {
    std::string why;
    EXPECT_FALSE(parseCardFile(text, &why)) << text;
    EXPECT_FALSE(why.empty());
  }
}

// encodeTextBlock uses the decoder's unit offsets, padding each field with blanks and cutting
// anything too long. checkCardFits reports the first field that did not fit.
TEST(CardFile, TextBlockLayout) {
  CardFile card;
  card.field("name") = "张三";
  card.field("sex") = "2";
  card.field("nation") = "56";
  card.field("id") = "11010519491231002X";
  card.field("valid_to") = "长期";
  card.field("authority") = "一二三四五六七八九十一二三四五六";  // 16: one too many
  auto block = encodeTextBlock(card);
  // The name's two characters, followed by blanks through unit 14.
  EXPECT_EQ(unitAt(block, 0), 0x5F20);
  EXPECT_EQ(unitAt(block, 1), 0x4E09);
  EXPECT_EQ(unitAt(block, 2), u' ');  // padded with blanks
  EXPECT_EQ(unitAt(block, 14), u' ');
  EXPECT_EQ(unitAt(block, 15), u'2');
  // Nation "56" is stored as two ASCII digits, in units 16 and 17.
  EXPECT_EQ(unitAt(block, 16), u'5');
  EXPECT_EQ(unitAt(block, 17), u'6');
  // The id starts at unit 61, so its 18th character, X, lands at unit 78.
  EXPECT_EQ(unitAt(block, 61), u'1');
  EXPECT_EQ(unitAt(block, 78), u'X');
  // The authority has only units 79..93, so its 15th character ends the field and the 16th is
  // dropped.
  EXPECT_EQ(unitAt(block, 93), 0x4E94);  // cut to 15
  EXPECT_EQ(unitAt(block, 94), u' ');    // validity start: empty, blanks
  // The two valid_to characters sit at 102 and 103, followed by blanks.
  EXPECT_EQ(unitAt(block, 102), 0x957F);
  EXPECT_EQ(unitAt(block, 103), 0x671F);
  EXPECT_EQ(unitAt(block, 104), u' ');
  // Units 110..127 lie past the validity end and stay zero.
  for (int u = 110; u < 128; ++u) EXPECT_EQ(unitAt(block, u), 0) << u;
  EXPECT_EQ(checkCardFits(card), "authority: longer than 15 characters");

  card.field("authority") = "";
  // A character outside UCS-2 is encoded as one 0xFFFD unit rather than a surrogate pair, and
  // checkCardFits names the field.
  card.field("name") = "\xF0\xA0\xAE\xB7";  // U+20BB7, beyond UCS-2
  EXPECT_EQ(unitAt(encodeTextBlock(card), 0), 0xFFFD);
  EXPECT_EQ(checkCardFits(card), "name: a character outside what a card can hold");
}

// Encoding reports its quality setting through the out-parameter. The decoded photo has the same
// byte count as the original, with a mean absolute difference per channel byte below 12.
TEST(PhotoBlock, RoundTripKeepsTheFace) {
  auto original = loadCardPhoto(demoCards() / "holder.jpg");
  ASSERT_TRUE(original);
  int quality = -1;
  auto block = encodePhotoBlock(*original, &quality);
  ASSERT_TRUE(block);
  EXPECT_GE(quality, 5);  // a photo, not a smear
  PhotoError error = PhotoError::Corrupt;
  auto decoded = decodePhotoBlock(block->data(), block->size(), &error);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(error, PhotoError::None);
  ASSERT_EQ(decoded->bgr.size(), original->bgr.size());
  double diff = 0;
  for (size_t i = 0; i < decoded->bgr.size(); ++i)
    diff += std::abs(int(decoded->bgr[i]) - int(original->bgr[i]));
  EXPECT_LT(diff / static_cast<double>(decoded->bgr.size()), 12.0);

  std::string bmp = encodeBmp(*decoded);
  // BMP rows are padded to 4 bytes: 102*3 = 306 rounds up to 308. The file is a 54-byte header
  // plus 126 rows.
  const size_t row = (102 * 3 + 3) & ~3u;
  ASSERT_EQ(bmp.size(), 54 + row * 126);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, bmp.data() + at, 4);
    return v;
  };
  // Width is at offset 18, height at 22 and bits per pixel at 28.
  EXPECT_EQ(u32(18), 102u);
  EXPECT_EQ(u32(22), 126u);  // positive height: bottom-up
  EXPECT_EQ(bmp[28], 24);
  // The first stored row is the photo's bottom row.
  EXPECT_EQ(std::memcmp(bmp.data() + 54, decoded->bgr.data() + 125 * 102 * 3, 102 * 3), 0);
}

// From the cases, the header holds a magic at byte 0, a version at 4, a size at 6, the payload
// length at 10..11 and a CRC-32 at 12..15, with the payload from byte 16. Header faults give
// NotOurs, and payload faults give Corrupt.
TEST(PhotoBlock, AnythingElseIsAnErrorNotACrash) {
  auto original = loadCardPhoto(demoCards() / "second.jpg");
  ASSERT_TRUE(original);
  auto good = *encodePhotoBlock(*original);
  // The payload length, stored low byte first in bytes 10 and 11.
  const size_t length = good[10] | good[11] << 8u;
  struct Case {
    const char* what;
    std::function<void(std::array<uint8_t, 1024>&)> damage;
    size_t size;
    PhotoError error;
  };
  const Case cases[] = {
      {"zeros", [](auto& b) { b.fill(0); }, 1024, PhotoError::NotOurs},
      {"magic", [](auto& b) { b[0] = 'X'; }, 1024, PhotoError::NotOurs},
      {"version", [](auto& b) { b[4] = 2; }, 1024, PhotoError::NotOurs},
      {"size", [](auto& b) { b[6] = 100; }, 1024, PhotoError::NotOurs},
      {"short header", [](auto&) {}, 10, PhotoError::NotOurs},
      {"truncated", [](auto&) {}, 16 + length - 1, PhotoError::Corrupt},
      {"length",
       [](auto& b) {
         // A length of 65535 claims more payload than a 1024-byte block can hold.
         b[10] = 0xFF;
         b[11] = 0xFF;
       },
       1024, PhotoError::Corrupt},
      {"bit flip", [](auto& b) { b[40] ^= 0x10; }, 1024, PhotoError::Corrupt},
      {"checksum", [](auto& b) { b[12] ^= 1; }, 1024, PhotoError::Corrupt},
  };
  // Each case damages a fresh copy of the good block and passes only c.size bytes. "truncated"
  // drops the last payload byte, and "short header" passes just 10 bytes.
  for (const auto& c : cases) {
    auto block = good;
    c.damage(block);
    PhotoError error = PhotoError::None;
    EXPECT_FALSE(decodePhotoBlock(block.data(), c.size, &error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  // Garbage behind a valid header and checksum reaches the WebP decoder.
  std::mt19937 random(7);
  // With seed 7, about one payload byte in eight is replaced. The CRC is then recomputed, so the
  // header checks pass and only the image data is damaged. The result is ignored.
  for (int i = 0; i < 200; ++i) {
    auto block = good;
    for (size_t b = 16; b < 16 + length; ++b)
      if (random() % 8 == 0) block[b] = static_cast<uint8_t>(random());
    uint32_t crc =
        static_cast<uint32_t>(crc32(0, block.data() + 16, static_cast<unsigned>(length)));
    std::memcpy(&block[12], &crc, 4);
    decodePhotoBlock(block.data(), block.size(), nullptr);  // any answer, no crash
  }
  // A null pointer with size zero is refused, and the error out-parameter may be null.
  EXPECT_FALSE(decodePhotoBlock(nullptr, 0, nullptr));
}

// Each test loads the staged library with RTLD_NOW, so unresolved symbols fail at load, and looks
// up GetBmp.
class WltLibraryTest : public CardSlotTest {
 protected:
  void SetUp() override {
    CardSlotTest::SetUp();
    lib = dlopen((stageDir() / "libWltRS.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    getBmp = reinterpret_cast<int (*)(char*, int)>(dlsym(lib, "GetBmp"));
    ASSERT_NE(getBmp, nullptr);
  }
  void TearDown() override {
    if (lib) dlclose(lib);
    CardSlotTest::TearDown();
  }
  // GetBmp takes the path as a non-const char*. Every call here passes 1 as the second argument.
  // The bitmap is written beside the input, under the same name with .bmp in place of .wlt.
  int decode(const fs::path& p) { return getBmp(const_cast<char*>(p.c_str()), 1); }
  void* lib = nullptr;
  int (*getBmp)(char*, int) = nullptr;
};

TEST_F(WltLibraryTest, ResultCodes) {
  auto block = *encodePhotoBlock(*loadCardPhoto(demoCards() / "holder.jpg"));
  const auto wlt = dir / "card.photo.wlt";
  writeBytes(wlt, std::string(block.begin(), block.end()));
  EXPECT_EQ(decode(wlt), kBmpDone);
  const std::string bmp = readBytes(dir / "card.photo.bmp");
  // A 102×126 24-bit bitmap with 308-byte rows.
  EXPECT_EQ(bmp.size(), 54u + 308u * 126u);

  // A missing file and a null path both give kBmpNoFile. An empty file and 5000 bytes of 0x7f are
  // not photo blocks. A flipped payload byte is Corrupt.
  EXPECT_EQ(decode(dir / "missing.wlt"), kBmpNoFile);
  EXPECT_EQ(getBmp(nullptr, 1), kBmpNoFile);
  writeBytes(wlt, "");
  EXPECT_EQ(decode(wlt), kBmpNotOurs);
  writeBytes(wlt, std::string(5000, '\x7f'));
  EXPECT_EQ(decode(wlt), kBmpNotOurs);
  block[100] ^= 0x55;
  writeBytes(wlt, std::string(block.begin(), block.end()));
  EXPECT_EQ(decode(wlt), kBmpCorrupt);
  block[100] ^= 0x55;
  writeBytes(wlt, std::string(block.begin(), block.end()));
  // The bitmap from the first decode is removed so that a directory can take its name and block
  // the write.
  fs::remove(dir / "card.photo.bmp");
  fs::create_directory(dir / "card.photo.bmp");  // the bitmap cannot be written
  EXPECT_EQ(decode(wlt), kBmpNotWritten);
}

TEST_F(WltLibraryTest, BitmapIsPrivateAndNothingPlantedIsFollowedOrBlocks) {
  ::umask(022);
  auto block = *encodePhotoBlock(*loadCardPhoto(demoCards() / "holder.jpg"));
  const auto wlt = dir / "zp.wlt";
  writeBytes(wlt, std::string(block.begin(), block.end()));
  const auto outside = dir / "outside";
  writeBytes(outside, "keep");
  fs::create_symlink(outside, dir / "zp.bmp");
  EXPECT_EQ(decode(wlt), kBmpDone);
  EXPECT_EQ(readBytes(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(dir / "zp.bmp"));
  EXPECT_EQ(fs::status(dir / "zp.bmp").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(dir / "zp.bmp");
  ASSERT_EQ(::mkfifo((dir / "zp.bmp").c_str(), 0600), 0);
  EXPECT_EQ(decode(wlt), kBmpDone);  // the FIFO is replaced, not opened
  EXPECT_TRUE(fs::is_regular_file(dir / "zp.bmp"));
  // A FIFO as the input is no file to read.
  ASSERT_EQ(::mkfifo((dir / "fifo.wlt").c_str(), 0600), 0);
  EXPECT_EQ(decode(dir / "fifo.wlt"), kBmpNoFile);
}

// Each test loads the staged reader library and uses port 1001 throughout. TearDown closes that
// port before unloading the library.
class SdtLibraryTest : public CardSlotTest {
 protected:
  void SetUp() override {
    CardSlotTest::SetUp();
    lib = dlopen((stageDir() / "libsdtapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    openPort = reinterpret_cast<int (*)(int)>(dlsym(lib, "SDT_OpenPort"));
    closePort = reinterpret_cast<int (*)(int)>(dlsym(lib, "SDT_ClosePort"));
    findCard =
        reinterpret_cast<int (*)(int, unsigned char*, int)>(dlsym(lib, "SDT_StartFindIDCard"));
    selectCard =
        reinterpret_cast<int (*)(int, unsigned char*, int)>(dlsym(lib, "SDT_SelectIDCard"));
    readMsg =
        reinterpret_cast<int (*)(int, unsigned char*, unsigned*, unsigned char*, unsigned*,
                                 unsigned char*, unsigned*, int)>(dlsym(lib, "SDT_ReadBaseFPMsg"));
    ASSERT_TRUE(openPort && closePort && findCard && selectCard && readMsg);
  }
  void TearDown() override {
    if (closePort) closePort(1001);
    if (lib) dlclose(lib);
    CardSlotTest::TearDown();
  }
  // Passes buffers of 256, 1024 and 1024 bytes with lengths of zero, and 0 as the last argument.
  int read() {
    std::vector<unsigned char> t(256), p(1024), f(1024);
    unsigned tl = 0, pl = 0, fl = 0;
    return readMsg(1001, t.data(), &tl, p.data(), &pl, f.data(), &fl, 0);
  }
  void* lib = nullptr;
  int (*openPort)(int) = nullptr;
  int (*closePort)(int) = nullptr;
  int (*findCard)(int, unsigned char*, int) = nullptr;
  int (*selectCard)(int, unsigned char*, int) = nullptr;
  int (*readMsg)(int, unsigned char*, unsigned*, unsigned char*, unsigned*, unsigned char*,
                 unsigned*, int) = nullptr;
  // Scratch buffer passed to find and select.
  unsigned char work[8] = {};
};

// Find and select tie the session to one placement. Removing the card, or placing a different one,
// before the read makes the read fail. After a fresh find and select, the current card reads, and
// the next find reports no card.
TEST_F(SdtLibraryTest, ACardTakenOffOrSwappedBeforeTheReadIsNotRead) {
  place(demoCard());
  ASSERT_EQ(openPort(1001), kStatusOk);
  ASSERT_EQ(findCard(1001, work, 0), kStatusFound);
  ASSERT_EQ(selectCard(1001, work, 0), kStatusOk);
  // No error text is wanted, so nullptr is passed.
  removeCards(slot, nullptr);
  EXPECT_EQ(read(), kStatusReadFailed);

  place(demoCard());
  ASSERT_EQ(findCard(1001, work, 0), kStatusFound);
  ASSERT_EQ(selectCard(1001, work, 0), kStatusOk);
  place(demoCard("", "second.card"), "second.card");  // another card now
  EXPECT_EQ(read(), kStatusReadFailed);

  // The card on the reader now is read normally, and once.
  ASSERT_EQ(findCard(1001, work, 0), kStatusFound);
  ASSERT_EQ(selectCard(1001, work, 0), kStatusOk);
  EXPECT_EQ(read(), kStatusOk);
  EXPECT_EQ(findCard(1001, work, 0), kStatusNoCard);
}

// Find fails before the port is open, and port 5 cannot be opened. Another port number counts as
// not open. Select needs an earlier find. Closing a second time fails.
TEST_F(SdtLibraryTest, PortRules) {
  place(demoCard());
  EXPECT_EQ(findCard(1001, work, 0), kStatusPortNotOpen);
  EXPECT_EQ(openPort(5), kStatusPortFailed);
  ASSERT_EQ(openPort(1001), kStatusOk);
  EXPECT_EQ(findCard(1002, work, 0), kStatusPortNotOpen);
  EXPECT_EQ(selectCard(1001, work, 0), kStatusNotSelected);  // nothing found yet
  EXPECT_EQ(closePort(1001), kStatusOk);
  EXPECT_EQ(closePort(1001), kStatusPortNotOpen);
}

// A slot where the marker cannot be written (a read-only folder; here a
// folder planted at the marker's name, which holds for root too) still hands
// out each placement once.
TEST_F(SdtLibraryTest, OncePerPlacementWhenTheMarkerCannotBeWritten) {
  place(demoCard());
  // A directory under the marker's name keeps the marker file from being written. Even so, each of
  // the three later finds reports no card.
  fs::create_directory(slot / kTakenMarker);
  ASSERT_EQ(openPort(1001), kStatusOk);
  ASSERT_EQ(findCard(1001, work, 0), kStatusFound);
  ASSERT_EQ(selectCard(1001, work, 0), kStatusOk);
  ASSERT_EQ(read(), kStatusOk);
  for (int poll = 0; poll < 3; ++poll) EXPECT_EQ(findCard(1001, work, 0), kStatusNoCard);
}

TEST_F(SdtLibraryTest, OncePerPlacementHoldsAcrossLoads) {
  place(demoCard());
  ASSERT_EQ(openPort(1001), kStatusOk);
  ASSERT_EQ(findCard(1001, work, 0), kStatusFound);
  ASSERT_EQ(selectCard(1001, work, 0), kStatusOk);
  ASSERT_EQ(read(), kStatusOk);
  // Another process sees the same reader: the marker lives in the slot.
  EXPECT_TRUE(placementTaken(slot, placementId(cardInSlot(slot))));
  // A card file copied in by hand is a new placement.
  fs::copy_file(demoCards() / "second.card", slot / "a.card");
  fs::copy_file(demoCards() / "second.jpg", slot / "second.jpg");
  EXPECT_EQ(findCard(1001, work, 0), kStatusFound);
  ASSERT_EQ(selectCard(1001, work, 0), kStatusOk);
  EXPECT_EQ(read(), kStatusOk);
}

}  // namespace
}  // namespace zq::test
