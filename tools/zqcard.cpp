// zqcard: card files and the virtual ID card reader from the command line.
//
//   zqcard make OUT.card --name NAME --sex 1|2 --nation 01..56 --birth YYYYMMDD
//               --address TEXT --id NUMBER --authority TEXT --from YYYYMMDD
//               --to YYYYMMDD|长期 --photo IMAGE [--fail open|find|select|read]
//               [--status STEP=CODE]...
//   zqcard place FILE.card     put the card on the reader (SDTAPI_READER_DIR)
//   zqcard remove              take it off
//   zqcard show FILE.card [--bmp OUT.bmp] [--wlt OUT.wlt]
//                              what the reader hands out for this card, decoded
//   zqcard read                read the card through the SDK as the program does:
//                              prints it, writes zp.wlt and zp.bmp here
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/verify/id_card.h"
#include "devices/cardreader/card_file.h"
#include "devices/cardreader/card_photo.h"
#include "devices/cardreader/photo_block.h"
#include "devices/cardreader/slot.h"
#include "platform/text/text_codec.h"
#include "zqscan.h"

namespace fs = std::filesystem;
using namespace zq::cardreader;

namespace {

int usage() {
  std::fputs(
      "usage: zqcard make OUT.card --name NAME --sex CODE --nation CODE --birth YYYYMMDD\n"
      "                  --address TEXT --id NUMBER --authority TEXT --from YYYYMMDD\n"
      "                  --to YYYYMMDD|长期 --photo IMAGE [--fail open|find|select|read]\n"
      "                  [--status open|find|select|read=CODE]...\n"
      "       zqcard place FILE.card\n"
      "       zqcard remove\n"
      "       zqcard show FILE.card [--bmp OUT.bmp] [--wlt OUT.wlt]\n"
      "       zqcard read\n"
      "The card slot is the folder named by SDTAPI_READER_DIR.\n",
      stderr);
  return 2;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "zqcard: %s\n", text.c_str());
  return 1;
}

bool writeFile(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

fs::path slotOrComplain() {
  fs::path slot = slotFolder();
  if (slot.empty()) fail(std::string(kSlotEnv) + " is not set: it names the card slot folder");
  return slot;
}

void printCard(const zq::app::IdCardInfo& card) {
  auto line = [](const char* label, const std::string& gbk) {
    std::printf("%-10s %s\n", label, zq::text::gbkToUtf8(gbk).c_str());
  };
  line("name:", card.name);
  line("sex:", card.sex);
  line("nation:", card.nation);
  line("birth:", card.birthDate);
  line("address:", card.address);
  line("id:", card.idNumber);
  line("authority:", card.authority);
  line("validity:", zq::app::validityText(card));
}

int makeCommand(int argc, char** argv) {
  if (argc < 3) return usage();
  const fs::path out = argv[2];
  const std::map<std::string, std::string> fieldOptions = {
      {"--name", "name"},           {"--sex", "sex"},         {"--nation", "nation"},
      {"--birth", "birth"},         {"--address", "address"}, {"--id", "id"},
      {"--authority", "authority"}, {"--from", "valid_from"}, {"--to", "valid_to"}};
  CardFile card;
  std::string photo;
  std::string extra;  // failure requests, in card file syntax
  for (int i = 3; i < argc; i += 2) {
    std::string option = argv[i];
    if (i + 1 >= argc) return fail(option + " needs a value");
    std::string value = argv[i + 1];
    if (auto f = fieldOptions.find(option); f != fieldOptions.end())
      card.field(f->second) = value;
    else if (option == "--photo")
      photo = value;
    else if (option == "--fail")
      extra += "fail=" + value + "\n";
    else if (option == "--status" && value.find('=') != std::string::npos)
      extra += "status_" + value + "\n";
    else
      return usage();
  }
  if (!extra.empty()) {
    std::string why;
    auto knobs = parseCardFile(extra, &why);
    if (!knobs) return fail(why);
    card.fail = knobs->fail;
    card.status = knobs->status;
  }
  if (auto why = checkCardFits(card); !why.empty()) return fail(why);
  if (photo.empty()) return fail("--photo is needed: a card carries its holder's photo");
  if (!loadCardPhoto(photo)) return fail(photo + ": not an image");
  std::error_code ec;
  fs::path folder = fs::absolute(out, ec).parent_path();
  // Beside or below the card file: a relative path, so the two move together.
  fs::path absolutePhoto = fs::absolute(photo, ec).lexically_normal();
  fs::path relative = absolutePhoto.lexically_relative(folder);
  const bool below = !relative.empty() && *relative.begin() != "..";
  card.photo = below ? relative.string() : absolutePhoto.string();
  std::string text = formatCardFile(card);
  if (!writeFile(out, text.data(), text.size())) return fail(out.string() + ": cannot be written");
  return 0;
}

int placeCommand(int argc, char** argv) {
  if (argc != 3) return usage();
  std::string why;
  auto card = loadCardFile(argv[2], &why);
  if (!card) return fail(why);
  fs::path slot = slotOrComplain();
  if (slot.empty()) return 1;
  if (!placeCard(slot, *card, argv[2], &why)) return fail(why);
  return 0;
}

int removeCommand(int argc, char**) {
  if (argc != 2) return usage();
  fs::path slot = slotOrComplain();
  if (slot.empty()) return 1;
  std::string why;
  return removeCards(slot, &why) ? 0 : fail(why);
}

int showCommand(int argc, char** argv) {
  if (argc < 3) return usage();
  fs::path bmpOut, wltOut;
  for (int i = 3; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    if (!std::strcmp(argv[i], "--bmp"))
      bmpOut = argv[i + 1];
    else if (!std::strcmp(argv[i], "--wlt"))
      wltOut = argv[i + 1];
    else
      return usage();
  }
  std::string why;
  auto card = loadCardFile(argv[2], &why);
  if (!card) return fail(why);
  if (auto fits = checkCardFits(*card); !fits.empty())
    std::printf("warning:  %s (the reader cuts or replaces it)\n", fits.c_str());
  auto block = encodeTextBlock(*card);
  zq::app::NationTable nations;
  printCard(zq::app::decodeCardText(block.data(), nations));

  fs::path photoPath = resolvePhoto(*card, argv[2]);
  auto pixels = loadCardPhoto(photoPath);
  int quality = 0;
  auto photoBlock = pixels ? encodePhotoBlock(*pixels, &quality) : std::nullopt;
  if (!photoBlock) {
    std::printf("%-10s %s (cannot be loaded: the reader hands out an empty photo block)\n",
                "photo:", photoPath.c_str());
  } else {
    std::printf("%-10s %s -> %dx%d, WebP quality %d, %u of %zu bytes\n",
                "photo:", photoPath.c_str(), kPhotoWidth, kPhotoHeight, quality,
                (*photoBlock)[10] | (*photoBlock)[11] << 8u, kMaxPhotoPayload);
  }
  if (card->fail)
    std::printf("%-10s fails at %s\n", "test:", kStepNames[static_cast<size_t>(*card->fail)]);
  for (size_t i = 0; i < card->status.size(); ++i)
    if (card->status[i])
      std::printf("%-10s %s answers 0x%02X\n", "test:", kStepNames[i], *card->status[i]);

  if (!wltOut.empty() || !bmpOut.empty()) {
    if (!photoBlock) return fail("no photo to write");
    if (!wltOut.empty() && !writeFile(wltOut, photoBlock->data(), photoBlock->size()))
      return fail(wltOut.string() + ": cannot be written");
    if (!bmpOut.empty()) {
      auto decoded = decodePhotoBlock(photoBlock->data(), photoBlock->size(), nullptr);
      std::string bmp = decoded ? encodeBmp(*decoded) : std::string();
      if (bmp.empty() || !writeFile(bmpOut, bmp.data(), bmp.size()))
        return fail(bmpOut.string() + ": cannot be written");
    }
  }
  return 0;
}

int readCommand(int argc, char**) {
  if (argc != 2) return usage();
  ShowErrorBox(0);
  if (ZQRCInit() != 1) return fail("the card reader libraries cannot be loaded");
  zq::app::NationTable nations;
  zq::app::IdCardInfo card;
  zq::app::CardTexts texts;
  int result = zq::app::readIdCard(ZQRCGetMsg, nations, card, texts);
  if (result != 1) {
    ZQRCUnit();
    return fail("no card read");
  }
  printCard(card);
  int decoded = ZQRCGetBmp(zq::app::kCardPhotoFile, 1);
  ZQRCUnit();
  if (decoded != 1)
    return fail("the card photo cannot be decoded (" + std::to_string(decoded) + ")");
  std::printf("%-10s %s (%dx%d), from %s\n", "photo:", "zp.bmp", kPhotoWidth, kPhotoHeight,
              zq::app::kCardPhotoFile);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  if (command == "make") return makeCommand(argc, argv);
  if (command == "place") return placeCommand(argc, argv);
  if (command == "remove") return removeCommand(argc, argv);
  if (command == "show") return showCommand(argc, argv);
  if (command == "read") return readCommand(argc, argv);
  return usage();
}
