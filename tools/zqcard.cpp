// zqcard: card files and the virtual ID card reader from the command line.
// The help text below gives the commands, their options and the environment.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/shell/data_folders.h"
#include "app/verify/id_card.h"
#include "cli.h"
#include "devices/cardreader/card_file.h"
#include "devices/cardreader/card_photo.h"
#include "devices/cardreader/photo_block.h"
#include "devices/cardreader/slot.h"
#include "platform/text/text_codec.h"
#include "zqscan.h"

namespace fs = std::filesystem;
using namespace zq::cardreader;

namespace {

// Printed by "zqcard --help" and by -h/--help after any command, through zq_cli_next.
constexpr char kHelp[] =
    "usage: zqcard COMMAND [options]\n"
    "Card files and the virtual ID card reader.\n"
    "\n"
    "  zqcard make OUT.card --name NAME --sex CODE --nation CODE --birth YYYYMMDD\n"
    "              --address TEXT --id NUMBER --authority TEXT --from YYYYMMDD\n"
    "              --to YYYYMMDD|长期 --photo IMAGE [--fail STEP] [--status STEP=CODE]...\n"
    "      writes a card file; sex 1 male, 2 female; nation 01-56; --fail makes the\n"
    "      reader fail at STEP (open, find, select or read), --status makes STEP\n"
    "      answer CODE (e.g. find=0x80)\n"
    "  zqcard place FILE.card\n"
    "      puts the card on the virtual reader\n"
    "  zqcard remove\n"
    "      takes it off\n"
    "  zqcard show FILE.card [--bmp OUT.bmp] [--wlt OUT.wlt]\n"
    "      what the reader hands out for this card, decoded; --bmp and --wlt write\n"
    "      its photo as the reader's decoder and as the reader's compressed block\n"
    "  zqcard read [--out DIR]\n"
    "      reads the card on the reader through the SDK as Velmora does, prints it\n"
    "      and writes its photo block zp.wlt and decoded photo zp.bmp into DIR\n"
    "      (default: the private folder $XDG_RUNTIME_DIR/zqcard, else a private\n"
    "      folder in the temporary folder); prints where they went\n"
    "  zqcard --help\n"
    "      this text\n"
    "\n"
    "Environment:\n"
    "  SDTAPI_READER_DIR   the virtual reader's card slot folder (place, remove,\n"
    "                      read)\n"
    "  XDG_RUNTIME_DIR     holds the default folder of read\n"
    "  TMPDIR              the temporary folder (else /tmp)\n"
    "\n"
    "Exit status: 0 done, 1 failed (no card, a file that cannot be read or\n"
    "written), 2 bad arguments.\n";

// Reports a run-time failure and returns 1 for the caller to return, unlike zq_cli_fail, which
// exits with 2 for argument errors.
int fail(const std::string& text) {
  std::fprintf(stderr, "zqcard: %s\n", text.c_str());
  return 1;
}

// Truncates the file first. If the open fails, or the write or flush fails, the stream state after
// flush makes this return false.
bool writeFile(const fs::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out.flush());
}

// Prints the message but returns the empty path; each caller must check for it and return 1
// itself.
fs::path slotOrComplain() {
  fs::path slot = slotFolder();
  if (slot.empty()) fail(std::string(kSlotEnv) + " is not set: it names the card slot folder");
  return slot;
}

// Card text fields are GBK-coded and are converted to UTF-8 for the terminal.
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

// The options of a command; `argv[0]` is the command's name.
int nextOption(int argc, char** argv, const option* options) {
  // The only short option is -h. argv[0] is the command name, which getopt skips, so parsing
  // starts at the first word after the command.
  return zq_cli_next(argc, argv, "h", options);
}

/// The command's operands after its options: exactly `count` of them.
std::vector<std::string> operands(int argc, char** argv, int count) {
  // Examples: "place" alone fails with "place needs a card file"; "place a b" fails naming "b" as
  // unexpected.
  if (argc - optind != count) {
    if (argc - optind > count) zq_cli_fail("%s: unexpected argument \"%s\"", argv[0], argv[optind + count]);
    zq_cli_fail("%s needs %s", argv[0], count == 1 ? "a card file" : "more arguments");
  }
  return std::vector<std::string>(argv + optind, argv + argc);
}

// Collects fields from options, turns --fail and --status into card-file lines and parses them
// with the card-file parser. It then checks that the card fits, requires a loadable photo and
// writes the file.
int makeCommand(int argc, char** argv) {
  static const option options[] = {
      {"name", required_argument, nullptr, 'n'},      {"sex", required_argument, nullptr, 's'},
      {"nation", required_argument, nullptr, 'N'},    {"birth", required_argument, nullptr, 'b'},
      {"address", required_argument, nullptr, 'a'},   {"id", required_argument, nullptr, 'i'},
      {"authority", required_argument, nullptr, 'A'}, {"from", required_argument, nullptr, 'F'},
      {"to", required_argument, nullptr, 'T'},        {"photo", required_argument, nullptr, 'p'},
      {"fail", required_argument, nullptr, 'f'},      {"status", required_argument, nullptr, 'S'},
      {"help", no_argument, nullptr, 'h'},            {nullptr, 0, nullptr, 0}};
  // Maps each option's value to the card field it fills; a repeated option overwrites the earlier
  // one.
  const std::map<int, std::string> fields = {{'n', "name"},    {'s', "sex"}, {'N', "nation"},
                                             {'b', "birth"},   {'a', "address"}, {'i', "id"},
                                             {'A', "authority"}, {'F', "valid_from"}, {'T', "valid_to"}};
  // Null-terminated for zq_cli_choice; that call exits on an unknown step, so the index it returns
  // is always in range.
  static const char* const kSteps[] = {"open", "find", "select", "read", nullptr};
  CardFile card;
  std::string photo;
  std::string extra;  // failure requests, in card file syntax
  // For example, "--fail find" adds "fail=find\n" and "--status find=0x80" adds
  // "status_find=0x80\n".
  for (int c; (c = nextOption(argc, argv, options)) != -1;) {
    if (auto f = fields.find(c); f != fields.end())
      card.field(f->second) = optarg;
    else if (c == 'p')
      photo = optarg;
    else if (c == 'f')
      extra += std::string("fail=") + kSteps[zq_cli_choice(optarg, kSteps)] + "\n";
    else if (c == 'S' && std::strchr(optarg, '=') != nullptr)
      extra += std::string("status_") + optarg + "\n";
    else
      zq_cli_fail("--status wants STEP=CODE, not \"%s\"", optarg);
  }
  const fs::path out = operands(argc, argv, 1)[0];
  if (!extra.empty()) {
    std::string why;
    auto knobs = parseCardFile(extra, &why);
    if (!knobs) {
      // The requests came as options, not as lines of a file.
      if (why.rfind("line ", 0) == 0 && why.find(": ") != std::string::npos) why.erase(0, why.find(": ") + 2);
      if (why.rfind("status_", 0) == 0) why.replace(0, 7, "--status ");
      zq_cli_fail("%s", why.c_str());
    }
    card.fail = knobs->fail;
    card.status = knobs->status;
  }
  // A non-empty reason means the card does not fit; make refuses it, while show only warns.
  if (auto why = checkCardFits(card); !why.empty()) zq_cli_fail("%s", why.c_str());
  if (photo.empty()) zq_cli_fail("--photo is needed: a card carries its holder's photo");
  // Loads the photo only to confirm it is an image; only its path goes into the card file.
  if (!loadCardPhoto(photo)) return fail(photo + ": not an image");
  std::error_code ec;
  fs::path folder = fs::absolute(out, ec).parent_path();
  // Beside or below the card file: a relative path, so the two move together.
  fs::path absolutePhoto = fs::absolute(photo, ec).lexically_normal();
  fs::path relative = absolutePhoto.lexically_relative(folder);
  // A path relative to the card's folder that does not start with ".." lies in or below it. For
  // example, with the card at /a/x.card, /a/p/me.jpg is stored as "p/me.jpg", but /b/me.jpg gives
  // "../b/me.jpg" and is stored absolute.
  const bool below = !relative.empty() && *relative.begin() != "..";
  card.photo = below ? relative.string() : absolutePhoto.string();
  std::string text = formatCardFile(card);
  if (!writeFile(out, text.data(), text.size())) return fail(out.string() + ": cannot be written");
  return 0;
}

int placeCommand(int argc, char** argv) {
  static const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  while (nextOption(argc, argv, options) != -1) {
  }
  // The card file is loaded and validated before the slot is touched, so a bad file leaves the
  // reader unchanged.
  const std::string file = operands(argc, argv, 1)[0];
  std::string why;
  auto card = loadCardFile(file, &why);
  if (!card) return fail(why);
  fs::path slot = slotOrComplain();
  // slotOrComplain has already printed why.
  if (slot.empty()) return 1;
  if (!placeCard(slot, *card, file, &why)) return fail(why);
  return 0;
}

int removeCommand(int argc, char** argv) {
  static const option options[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  while (nextOption(argc, argv, options) != -1) {
  }
  // Called only to reject any operand.
  operands(argc, argv, 0);
  fs::path slot = slotOrComplain();
  if (slot.empty()) return 1;
  std::string why;
  return removeCards(slot, &why) ? 0 : fail(why);
}

// Shows what the reader would hand out. The card's text goes through the reader's encoder and then
// the decoder, so cut or replaced fields appear as they would after a read.
int showCommand(int argc, char** argv) {
  static const option options[] = {{"bmp", required_argument, nullptr, 'b'},
                                   {"wlt", required_argument, nullptr, 'w'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  fs::path bmpOut, wltOut;
  // Only 'b' or 'w' can arrive here, since -h and errors never return.
  for (int c; (c = nextOption(argc, argv, options)) != -1;) (c == 'b' ? bmpOut : wltOut) = optarg;
  const std::string file = operands(argc, argv, 1)[0];
  std::string why;
  auto card = loadCardFile(file, &why);
  if (!card) return fail(why);
  if (auto fits = checkCardFits(*card); !fits.empty())
    std::printf("warning:  %s (the reader cuts or replaces it)\n", fits.c_str());
  auto block = encodeTextBlock(*card);
  zq::app::NationTable nations;
  printCard(zq::app::decodeCardText(block.data(), nations));

  fs::path photoPath = resolvePhoto(*card, file);
  auto pixels = loadCardPhoto(photoPath);
  int quality = 0;
  // encodePhotoBlock fills in the WebP quality it chose; an unloadable photo leaves no block.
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
    // Asking for a photo output file when no block could be built is a failure (status 1).
    if (!photoBlock) return fail("no photo to write");
    if (!wltOut.empty() && !writeFile(wltOut, photoBlock->data(), photoBlock->size()))
      return fail(wltOut.string() + ": cannot be written");
    if (!bmpOut.empty()) {
      // The BMP comes from decoding the block just encoded, not from the source image.
      auto decoded = decodePhotoBlock(photoBlock->data(), photoBlock->size(), nullptr);
      std::string bmp = decoded ? encodeBmp(*decoded) : std::string();
      if (bmp.empty() || !writeFile(bmpOut, bmp.data(), bmp.size()))
        return fail(bmpOut.string() + ": cannot be written");
    }
  }
  return 0;
}

/// The default folder of the card photo files: private to this user, never
/// the current folder (the photo is the holder's biometric data).
fs::path defaultPhotoFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    const std::string dir = std::string(runtime) + "/zqcard";
    if (zq::app::makePrivateFolder(dir)) return dir;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  const std::string fixed = base + "/zqcard-" + std::to_string(::geteuid());
  if (zq::app::makePrivateFolder(fixed)) return fixed;
  std::string pattern = fixed + "-XXXXXX";
  // mkdtemp replaces the XXXXXX in `pattern` in place, so on success pattern holds the created
  // folder's name.
  return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

int readCommand(int argc, char** argv) {
  static const option options[] = {{"out", required_argument, nullptr, 'o'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  fs::path folder;
  while (nextOption(argc, argv, options) != -1) folder = optarg;
  operands(argc, argv, 0);
  if (folder.empty()) {
    folder = defaultPhotoFolder();
    if (folder.empty()) return fail("no private folder for the card photo files: give one with --out DIR");
  } else if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(folder.string() + ": " + std::strerror(errno));
  }
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail(folder.string() + ": not a folder");
  const std::string wlt = (folder / zq::app::kCardPhotoFile).string();
  const std::string bmp = (folder / "zp.bmp").string();

  ShowErrorBox(0);
  // Once init succeeds, ZQRCUnit runs on every path below before returning.
  if (ZQRCInit() != 1) return fail("the card reader libraries cannot be loaded");
  zq::app::NationTable nations;
  zq::app::IdCardInfo card;
  zq::app::CardTexts texts;
  // Writes the card's photo block to `wlt` and returns 1 on success.
  int result = zq::app::readIdCard(ZQRCGetMsg, nations, card, texts, wlt);
  if (result != 1) {
    ZQRCUnit();
    return fail(result == zq::app::kCardPhotoNotWritten ? wlt + ": cannot be written" : "no card read");
  }
  printCard(card);
  int decoded = ZQRCGetBmp(wlt.c_str(), 1);
  ZQRCUnit();
  if (decoded != 1)
    return fail("the card photo cannot be decoded (" + std::to_string(decoded) + ")");
  std::printf("%-10s %s (%dx%d), from %s\n", "photo:", bmp.c_str(), kPhotoWidth, kPhotoHeight, wlt.c_str());
  return 0;
}

}  // namespace

// Dispatches on the first word. "help" is accepted alongside --help and -h there, but only there.
int main(int argc, char** argv) {
  zq_cli_setup("zqcard", kHelp);
  if (argc < 2) zq_cli_fail("no command given: make, place, remove, show or read");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  using Command = int (*)(int, char**);
  const std::map<std::string, Command> commands = {{"make", makeCommand},
                                                   {"place", placeCommand},
                                                   {"remove", removeCommand},
                                                   {"show", showCommand},
                                                   {"read", readCommand}};
  const auto found = commands.find(command);
  if (found == commands.end())
    zq_cli_fail("unknown command \"%s\": make, place, remove, show or read", command.c_str());
  // argv is passed shifted by one, so each command sees its own name as argv[0] and getopt starts
  // at its first option.
  return found->second(argc - 1, argv + 1);
}
