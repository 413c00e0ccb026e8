// zqfacecapture: builds a site's evaluation folder at the counter. With the
// person's consent, reads their ID card's photo through the reader and takes
// a few live pictures with the counter's face camera, into
//   FOLDER/person-NNNN/card/card-TIME.bmp      the card photo (102 x 126)
//   FOLDER/person-NNNN/live/live-TIME-NN.jpg   the live pictures
//   FOLDER/person-NNNN/consent.txt             the consent reference, one line a session
// No name, ID number or other card text is kept; folders are owner-only.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "app/verify/id_card.h"
#include "tools/cli/cli.h"
#include "tools/zqfacecapture/capture_folder.h"
#include "zqscan.h"

namespace {

namespace fs = std::filesystem;
using namespace zq::facecapture;

// Handed to zq_cli_setup. The ranges it states match the bounds parse passes to zq_cli_long and
// zq_cli_double.
constexpr char kUsage[] =
    "usage: zqfacecapture --consent REF [options] FOLDER\n"
    "Adds a consenting person to an evaluation folder for zqfaceeval: the card\n"
    "photo read from the ID card on the reader and live pictures from the face\n"
    "camera, in FOLDER/person-NNNN/card/ and live/. Only the pictures and the\n"
    "consent reference are kept: no name, ID number or other card text. FOLDER is\n"
    "made owner-only; the program's verification records (id_logs) are refused.\n"
    "\n"
    "  --consent REF      reference of the person's signed consent (the form's number,\n"
    "                     1-64 printable characters); required\n"
    "  --person NAME      add to this person's folder (a second session) instead of a\n"
    "                     new person-NNNN; letters, digits, '.', '_', '-'\n"
    "  --pictures N       live pictures to take, 1-50 (default 5)\n"
    "  --interval S       seconds between pictures, 0.2-10 (default 1)\n"
    "  --device N         camera slot of the face camera, 1-3 (default 2)\n"
    "  --wait S           seconds to wait for a card on the reader, 1-300 (default 30)\n"
    "  --no-card          live pictures only (a person without a card at hand; their\n"
    "                     pictures serve impostor attempts)\n"
    "  --help             this text\n"
    "\n"
    "Virtual devices: SDTAPI_READER_DIR=DIR (zqcard place CARD) and\n"
    "ZQSCAN_VIRTUAL_CAMERAS=document;face.\n";

// Reports an argument error through zq_cli_fail. Because it is declared noreturn, parse can treat
// each check as final.
[[noreturn]] void badArgument(const std::string& reason) { zq_cli_fail("%s", reason.c_str()); }

// Run-time failures print one prefixed line on stderr and give exit status 1 for main to return.
int fail(const std::string& reason) {
  std::fprintf(stderr, "zqfacecapture: %s\n", reason.c_str());
  return 1;
}

// Defaults match kUsage: five pictures one second apart from camera slot 2, a 30-second card wait,
// and the card read on.
struct Options {
  std::string consent, person, folder;
  int pictures = 5, device = 2;
  double interval = 1.0, wait = 30;
  bool card = true;
};

Options parse(int argc, char** argv) {
  // Long-only options start at 256 so their codes cannot clash with a short option character such
  // as 'h'.
  enum { kConsent = 256, kPerson, kPictures, kInterval, kDevice, kWait, kNoCard };
  static const option options[] = {{"consent", required_argument, nullptr, kConsent},
                                   {"person", required_argument, nullptr, kPerson},
                                   {"pictures", required_argument, nullptr, kPictures},
                                   {"interval", required_argument, nullptr, kInterval},
                                   {"device", required_argument, nullptr, kDevice},
                                   {"wait", required_argument, nullptr, kWait},
                                   {"no-card", no_argument, nullptr, kNoCard},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  zq_cli_setup("zqfacecapture", kUsage);
  Options o;
  // Codes not handled in the switch, such as 'h', change no option here.
  for (int c; (c = zq_cli_next(argc, argv, "h", options)) != -1;) {
    switch (c) {
      case kConsent: o.consent = optarg; break;
      case kPerson: o.person = optarg; break;
      case kPictures: o.pictures = static_cast<int>(zq_cli_long(optarg, 1, 50)); break;
      case kInterval: o.interval = zq_cli_double(optarg, 0.2, 10); break;
      case kDevice: o.device = static_cast<int>(zq_cli_long(optarg, 1, 3)); break;
      case kWait: o.wait = zq_cli_double(optarg, 1, 300); break;
      case kNoCard: o.card = false; break;
    }
  }
  // Exactly one positional argument is allowed. More is an error, and none leaves folder empty,
  // which fails just below.
  if (argc - optind > 1) badArgument("one FOLDER only");
  if (optind < argc) o.folder = argv[optind];
  if (o.folder.empty()) badArgument("the evaluation FOLDER is needed");
  if (o.consent.empty()) badArgument("--consent is needed: pictures are taken only with a recorded consent");
  if (o.consent.size() > 64) badArgument("--consent is longer than 64 characters");
  // Bytes below 0x20 and 0x7f are refused so the reference cannot break the one-line-per-session
  // record in consent.txt. Bytes of 0x80 and above pass.
  for (unsigned char c : o.consent)
    if (c < 0x20 || c == 0x7f) badArgument("--consent holds a control character");
  if (!o.person.empty() && !plainName(o.person))
    badArgument("--person \"" + o.person + "\" is not a plain name (letters, digits, '.', '_', '-')");
  // The folder is screened before anything is made, so a refused path leaves nothing on disk.
  if (const std::string why = refusedFolder(o.folder); !why.empty()) badArgument(why);
  return o;
}

// utc selects the ISO 8601 form ending in Z, used for the consent line. Local time in the compact
// form with a '-' between date and time names the pictures. Both fit the 32-byte buffer.
std::string timestamp(bool utc) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  if (utc) gmtime_r(&now, &t);
  else localtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y%m%d-%H%M%S", &t);
  return text;
}

// A private scratch folder for the reader's photo files, removed at the end.
struct Scratch {
  std::string path;
  // Tries XDG_RUNTIME_DIR, then TMPDIR, then /tmp. A variable set to an empty string counts as
  // unset.
  Scratch() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    if (!base || !*base) base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zqfacecapture-XXXXXX";
    // mkdtemp replaces the X's in place and makes the folder 0700. On failure path stays empty,
    // which main checks before any use.
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  // remove_all takes an error code so the destructor never throws. The reader's zp.wlt and zp.bmp
  // go with the folder.
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// The card photo as the program gets it: the card read, its photo block
// decoded to zp.bmp. Returns the BMP's bytes, or "" with `error`.
std::string readCardPhoto(const Scratch& scratch, double waitSeconds, std::string& error) {
  // Once ZQRCInit succeeds, every return below passes through ZQRCUnit first.
  if (ZQRCInit() != 1) {
    error = "the card reader libraries cannot be loaded";
    return {};
  }
  // readIdCard is given this .wlt path for the photo block. The BMP is later read from zp.bmp in
  // the same scratch folder.
  const std::string wlt = scratch.path + "/zp.wlt";
  zq::app::NationTable nations;
  zq::app::IdCardInfo card;
  zq::app::CardTexts texts;
  int result = 0;
  // steady_clock keeps the deadline unaffected by wall-clock changes. The read is tried at least
  // once, then every 500 ms until it returns 1 or the deadline passes. The waiting notice prints
  // once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
  bool told = false;
  // nations, card and texts are filled by the read, but only the photo file is used afterwards; no
  // card text is written anywhere.
  while ((result = zq::app::readIdCard(ZQRCGetMsg, nations, card, texts, wlt)) != 1) {
    if (std::chrono::steady_clock::now() >= until) break;
    if (!told) std::fprintf(stderr, "zqfacecapture: waiting for the ID card on the reader...\n");
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // Decoding runs only after a successful read, and before ZQRCUnit shuts the reader down.
  const int decoded = result == 1 ? ZQRCGetBmp(wlt.c_str(), 1) : 0;
  ZQRCUnit();
  if (result != 1) {
    error = "no card read within the wait";
    return {};
  }
  if (decoded != 1) {
    error = "the card photo cannot be decoded (" + std::to_string(decoded) + ")";
    return {};
  }
  std::ifstream in(scratch.path + "/zp.bmp", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or empty zp.bmp gives an empty string, which main treats as failure with this
  // message.
  if (bytes.empty()) error = "the decoded card photo cannot be read";
  return bytes;
}

// A picture of a person is readable by its owner only.
bool ownerOnly(const std::string& path, std::string& error) {
  // O_NOFOLLOW refuses a link in the picture's place, and fchmod acts on the opened file rather
  // than resolving the path again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // The file comes from GetPicture, not writeOwnerFile, so its mode is set to 0600 here.
  const bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) error = path + ": cannot be made owner-only";
  return ok;
}

}  // namespace

// The order is: parse and screen, make the folder and scratch, read the card, make the person
// folder, save the card photo, then start the camera. A card failure stops before any person
// folder or picture exists.
int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  ShowErrorBox(0);
  std::string error;
  if (!makeOwnerFolder(o.folder, error)) return fail(error);
  Scratch scratch;
  if (scratch.path.empty()) return fail("no private scratch folder can be made");

  // The card first: no picture of a person is taken before their card is read.
  std::string cardPhoto;
  if (o.card) {
    cardPhoto = readCardPhoto(scratch, o.wait, error);
    if (cardPhoto.empty()) return fail(error);
  }

  std::string person;
  // Without --person a fresh person-NNNN is taken. With it the named folder is made or reused, so
  // a second session lands beside the first.
  if (o.person.empty()) {
    person = makeNextPerson(o.folder, error);
  } else {
    // plainName has kept o.person to one component, so this path stays directly under the folder.
    person = (fs::path(o.folder) / o.person).string();
    if (!makeOwnerFolder(person, error)) person.clear();
  }
  if (person.empty()) return fail(error);
  // The || stops at the first failure, so error holds that folder's message.
  if (!makeOwnerFolder(person + "/card", error) || !makeOwnerFolder(person + "/live", error)) return fail(error);

  // One local stamp names the card photo and every live picture of this session. A second session
  // in the same second would meet an existing card name, which O_EXCL refuses.
  const std::string stamp = timestamp(false);
  if (o.card && !writeOwnerFile(person + "/card/card-" + stamp + ".bmp", cardPhoto, false, error)) return fail(error);

  // If either call fails, UnInitDll still runs for the slot before the exit.
  if (InitDllForFI(o.device) != 1 || BeginVideo(o.device, 0, 0) != 1) {
    UnInitDll(o.device);
    return fail("camera " + std::to_string(o.device) + " cannot be started (see the SDK log)");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // exposure settles
  int taken = 0;
  for (int i = 1; i <= o.pictures; ++i) {
    // The interval separates pictures only; the first follows the 1.5-second settle directly.
    if (i > 1) std::this_thread::sleep_for(std::chrono::duration<double>(o.interval));
    char name[64];
    // "/live/live-", a 15-character stamp, "-NN" and ".jpg" make 33 characters, within 64; i is at
    // most 50.
    std::snprintf(name, sizeof name, "/live/live-%s-%02d.jpg", stamp.c_str(), i);
    // A picture counts only if GetPicture returns 1 and its mode can be narrowed. A failed one is
    // reported and skipped, so there are always o.pictures attempts.
    if (GetPicture(o.device, (person + name).c_str(), 2, 95, 0, 96, -1, -1.0f, -1) == 1 &&
        ownerOnly(person + name, error))
      ++taken;
    else
      std::fprintf(stderr, "zqfacecapture: picture %d not taken\n", i);
  }
  UnInitDll(o.device);

  std::ostringstream line;
  // Example line: "<UTC time> consent=F-17 card=yes pictures=4". It is appended, so earlier
  // sessions' lines stay.
  line << timestamp(true) << " consent=" << o.consent << " card=" << (o.card ? "yes" : "no") << " pictures=" << taken
       << "\n";
  // Written last, so pictures= records what was actually saved.
  if (!writeOwnerFile(person + "/consent.txt", line.str(), true, error)) return fail(error);
  std::printf("%s: %s%d live pictures\n", person.c_str(), o.card ? "card photo, " : "", taken);
  // Exit 1 when any picture was missed, though the consent line and the pictures taken are kept.
  return taken == o.pictures ? 0 : 1;
}
