// zqsnap: takes a still (or a PDF of several) from one camera slot through
// the SDK's public API, with the chosen format, quality, resolution, colour
// mode, rotation, crop and enhancement, and prints every file it wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cli.h"
#include "zqscan.h"

namespace {

constexpr char kUsage[] =
    "usage: zqsnap [options] OUTPUT\n"
    "Takes a still from a camera slot and writes OUTPUT; the ending chooses the format\n"
    "(jpg, png, tif, bmp, gif, pdf, ...). With --pdf N, OUTPUT is a PDF of N pages.\n"
    "\n"
    "  --device N         camera slot 1-3 (default 1, the document camera)\n"
    "  --size WxH         capture size (default: the camera's current one)\n"
    "  --quality Q        JPEG quality 1-100 (default 85)\n"
    "  --dpi N            resolution stored in the file (default 200)\n"
    "  --colour MODE      colour | grey | bw (default colour)\n"
    "  --rotate R         none | left | right | half (default none)\n"
    "  --crop MODE        none | auto (the page found in the picture) | multi (one extra\n"
    "                     file per page found, NAME_0.EXT ...) | preset:X1,Y1,X2,Y2\n"
    "                     (default none)\n"
    "  --whiten L         whiten the paper background towards level L (1-255); with\n"
    "  --contrast C       contrast factor (default 1.0 when --whiten is given) and\n"
    "  --brightness B     brightness offset (default 0 when --whiten is given)\n"
    "  --pdf N            take N pages into one PDF (OUTPUT), --interval apart\n"
    "  --interval S       seconds between PDF pages (default 2)\n"
    "  --warmup S         seconds of preview before the first still (default 1.5)\n"
    "  -h, --help         this text\n"
    "\n"
    "Environment:\n"
    "  ZQSCAN_VIRTUAL_CAMERAS    virtual cameras to add, e.g. \"document;face;infrared\"\n"
    "  ZQSCAN_VIRTUAL_ONLY       1: only the virtual cameras\n"
    "  ZQSCAN_CAMERA1..3         pin a slot to a camera (see zqcameras)\n"
    "  ZQSCAN_CONF               camera pin file instead of zqscan.conf\n"
    "  ZQ_ANALYSIS_MODEL_DIR     the document model (--crop auto, multi)\n"
    "  XDG_RUNTIME_DIR           the private folder of the PDF page pictures\n"
    "\n"
    "Exit status: 0 written, 1 no camera or nothing written, 2 bad arguments.\n"
    "Example: ZQSCAN_VIRTUAL_CAMERAS=document zqsnap --crop auto page.jpg\n";

// Holds the command line parsed into the values the SDK calls take; the -1 fields mean not given
// until parse settles them.
struct Options {
  int device = 1;
  int width = 0, height = 0;
  int quality = 85;
  int dpi = 200;
  // 2 colour, 1 grey, 0 bw, as mapped by pick in parse.
  int colourMode = 2;
  // 0 none, 1 left, 2 right, 3 half, as mapped by pick in parse.
  int rotation = 0;
  int cropKind = 0;  // SetMode kind: 0 none, 1 preset, 3 auto, 5 multi
  // X1,Y1,X2,Y2 from preset:, used only when cropKind is 1.
  int preset[4] = {};
  int whiten = -1;
  float contrast = -1.0f;
  int brightness = -1;
  bool enhancementGiven = false;
  // 0 takes one still; any value from 1 to 1000 makes a PDF of that many pages.
  int pdfPages = 0;
  double interval = 2.0;
  double warmup = 1.5;
  std::string output;
};

// Builds the NULL-terminated name list that zq_cli_choice takes and maps the returned index back
// to its pair's value, so synonyms such as colour and color share one value; it reads optarg, so
// it works only inside the option loop.
int pick(const std::vector<std::pair<const char*, int>>& choices) {
  std::vector<const char*> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  names.push_back(nullptr);
  return choices[static_cast<size_t>(zq_cli_choice(optarg, names.data()))].second;
}

Options parse(int argc, char** argv) {
  static const option options[] = {
      {"device", required_argument, nullptr, 'd'},     {"size", required_argument, nullptr, 'S'},
      {"quality", required_argument, nullptr, 'q'},    {"dpi", required_argument, nullptr, 'r'},
      {"colour", required_argument, nullptr, 'c'},     {"color", required_argument, nullptr, 'c'},
      {"rotate", required_argument, nullptr, 'R'},     {"crop", required_argument, nullptr, 'C'},
      {"whiten", required_argument, nullptr, 'w'},     {"contrast", required_argument, nullptr, 'k'},
      {"brightness", required_argument, nullptr, 'b'}, {"pdf", required_argument, nullptr, 'p'},
      {"interval", required_argument, nullptr, 'i'},   {"warmup", required_argument, nullptr, 'W'},
      {"help", no_argument, nullptr, 'h'},             {nullptr, 0, nullptr, 0}};
  zq_cli_setup("zqsnap", kUsage);
  Options o;
  for (int c; (c = zq_cli_next(argc, argv, "h", options)) != -1;) {
    switch (c) {
      case 'd': o.device = int(zq_cli_long(optarg, 1, 3)); break;
      case 'S': zq_cli_size(optarg, 16, 16384, &o.width, &o.height); break;
      case 'q': o.quality = int(zq_cli_long(optarg, 1, 100)); break;
      case 'r': o.dpi = int(zq_cli_long(optarg, 1, 10000)); break;
      case 'c':
        o.colourMode = pick({{"colour", 2}, {"color", 2}, {"grey", 1}, {"gray", 1}, {"bw", 0}});
        break;
      case 'R': o.rotation = pick({{"none", 0}, {"left", 1}, {"right", 2}, {"half", 3}}); break;
      case 'C': {
        const std::string value = optarg;
        // rfind at position 0 tests only for the prefix, and the 7 skips "preset:";
        // preset:10,20,300,400 fills preset in that order, while a trailing character makes sscanf
        // return 5 and fails.
        if (value.rfind("preset:", 0) == 0) {
          int* p = o.preset;
          char tail = 0;
          if (std::sscanf(value.c_str() + 7, "%d,%d,%d,%d%c", &p[0], &p[1], &p[2], &p[3], &tail) != 4)
            zq_cli_fail("--crop preset wants preset:X1,Y1,X2,Y2, not \"%s\"", optarg);
          o.cropKind = 1;
        } else {
          // The preset form is listed for the message only: it was taken above.
          o.cropKind = pick({{"none", 0}, {"auto", 3}, {"multi", 5}, {"preset:X1,Y1,X2,Y2", 1}});
        }
        break;
      }
      case 'w':
        o.whiten = int(zq_cli_long(optarg, 1, 255));
        o.enhancementGiven = true;
        break;
      case 'k':
        o.contrast = float(zq_cli_double(optarg, 0.0, 10.0));
        o.enhancementGiven = true;
        break;
      case 'b':
        o.brightness = int(zq_cli_long(optarg, -255, 255));
        o.enhancementGiven = true;
        break;
      case 'p': o.pdfPages = int(zq_cli_long(optarg, 1, 1000)); break;
      case 'i': o.interval = zq_cli_double(optarg, 0.0, 3600.0); break;
      case 'W': o.warmup = zq_cli_double(optarg, 0.0, 600.0); break;
    }
  }
  // Exactly one operand must follow the options.
  if (optind == argc) zq_cli_fail("no output file given");
  if (argc - optind > 1) zq_cli_fail("one output file only, got \"%s\" too", argv[optind + 1]);
  o.output = argv[optind];
  // --contrast or --brightness without --whiten fails, while --whiten alone gets contrast 1.0 and
  // brightness 0.
  if (o.enhancementGiven) {
    if (o.whiten == -1) zq_cli_fail("--contrast and --brightness go with --whiten");
    if (o.contrast < 0) o.contrast = 1.0f;
    if (o.brightness == -1) o.brightness = 0;
  }
  // The last four characters must be exactly ".pdf", so "scan.PDF" or a name shorter than four
  // characters is refused.
  if (o.pdfPages > 0 && (o.output.size() < 4 || o.output.compare(o.output.size() - 4, 4, ".pdf") != 0))
    zq_cli_fail("--pdf writes a .pdf file, not \"%s\"", o.output.c_str());
  return o;
}

// sleep_for takes the fractional seconds directly, so 1.5 sleeps one and a half seconds and 0
// returns at once.
void sleepSeconds(double s) {
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// Prints nothing when stat fails, so only files that exist are listed; what is appended after the
// size.
void printFile(const std::string& path, const char* what = "") {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0)
    std::printf("wrote %s (%lld bytes)%s\n", path.c_str(), (long long)st.st_size, what);
}

// Inserts _i before the last dot, so ("page.jpg", 0) gives "page_0.jpg", the NAME_0.EXT form the
// help gives for multi crops.
std::string cropName(const std::string& name, int i) {
  const size_t dot = name.rfind('.');
  const std::string suffix = "_" + std::to_string(i);
  return dot == std::string::npos ? suffix + name : name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const int d = o.device;
  // Only a return of exactly 1 counts as a bound camera.
  if (InitDll(d) != 1) {
    std::fprintf(stderr, "zqsnap: no camera for slot %d\n", d);
    return 1;
  }
  // The preview runs without a window; if it fails, the slot is released before exiting.
  if (BeginVideo(d, 0, 0) != 1) {
    std::fprintf(stderr, "zqsnap: the preview of slot %d does not start\n", d);
    UnInitDll(d);
    return 1;
  }
  // The format changes on a running preview (it is rebuilt at the new size).
  if (o.width > 0 && SetVFormat(d, o.width, o.height) != 1)
    std::fprintf(stderr, "zqsnap: the camera has no %dx%d format; keeping its current one\n",
                 o.width, o.height);
  // A preset crop goes through SetPrest, and every other kind, none included, goes through SetMode
  // with that kind and zeros.
  if (o.cropKind == 1) SetPrest(d, o.preset[0], o.preset[1], o.preset[2], o.preset[3]);
  else SetMode(d, o.cropKind, 0, 0, 0, 0, 0);
  // The preview runs for the warmup time before the first still is taken.
  sleepSeconds(o.warmup);

  int status = 0;
  if (o.pdfPages == 0) {
    if (GetPicture(d, o.output.c_str(), o.colourMode, o.quality, o.rotation, o.dpi, o.whiten,
                   o.contrast, o.brightness) == 1) {
      printFile(o.output);
      // The loop runs only for multi: it probes NAME_0, NAME_1 and so on, and stops at the first
      // file that does not exist.
      for (int i = 0; o.cropKind == 5; ++i) {
        const std::string crop = cropName(o.output, i);
        if (::access(crop.c_str(), F_OK) != 0) break;
        printFile(crop, " (page found in the picture)");
      }
    } else {
      std::fprintf(stderr, "zqsnap: no still written to %s\n", o.output.c_str());
      status = 1;
    }
  } else {
    BeginPDF();
    for (int page = 0; page < o.pdfPages; ++page) {
      // The interval is slept only between pages, so 3 pages at 2 s take about 4 s plus capture
      // time.
      if (page > 0) sleepSeconds(o.interval);
      // Zeroed, then filled by GetPicturePDF with the page's file name, which printFile then
      // lists.
      char name[4096 + 19] = {};
      // A page that fails is reported and the loop goes on; the exit status depends only on
      // EndPDF.
      if (GetPicturePDF(d, name, o.quality, o.rotation, o.dpi, o.whiten, o.contrast,
                        o.brightness) == 1)
        printFile(name, " (PDF page)");
      else
        std::fprintf(stderr, "zqsnap: page %d not taken\n", page + 1);
    }
    if (EndPDF(o.output.c_str()) == 1) {
      printFile(o.output, " (PDF)");
    } else {
      std::fprintf(stderr, "zqsnap: no PDF written to %s\n", o.output.c_str());
      status = 1;
    }
  }
  // The preview is stopped before the slot is released.
  StopVideo(d);
  UnInitDll(d);
  return status;
}
