// zqsnap: takes a still (or a PDF of several) from one camera slot through
// the SDK's public API, with the chosen format, quality, resolution, colour
// mode, rotation, crop and enhancement, and prints every file it wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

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
    "  --help             this text\n"
    "\n"
    "Virtual cameras: ZQSCAN_VIRTUAL_CAMERAS=document zqsnap --crop auto page.jpg\n";

struct Options {
  int device = 1;
  int width = 0, height = 0;
  int quality = 85;
  int dpi = 200;
  int colourMode = 2;
  int rotation = 0;
  int cropKind = 0;  // SetMode kind: 0 none, 1 preset, 3 auto, 5 multi
  int preset[4] = {};
  int whiten = -1;
  float contrast = -1.0f;
  int brightness = -1;
  bool enhancementGiven = false;
  int pdfPages = 0;
  double interval = 2.0;
  double warmup = 1.5;
  std::string output;
};

[[noreturn]] void badArgument(const std::string& reason) {
  std::fprintf(stderr, "zqsnap: %s (see --help)\n", reason.c_str());
  std::exit(2);
}

long parseInt(const std::string& option, const char* text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || !*text || *end || v < low || v > high)
    badArgument(option + " wants a whole number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not \"" + text + "\"");
  return v;
}

double parseDouble(const std::string& option, const char* text, double low, double high) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno || !*text || *end || !(v >= low && v <= high))
    badArgument(option + " wants a number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not \"" + text + "\"");
  return v;
}

int pick(const std::string& option, const std::string& value,
         const std::vector<std::pair<const char*, int>>& choices) {
  std::string names;
  for (const auto& [name, v] : choices) {
    if (value == name) return v;
    names += names.empty() ? name : std::string(", ") + name;
  }
  badArgument(option + " is one of " + names + ", not \"" + value + "\"");
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg.rfind("--", 0) != 0) {
      if (!o.output.empty()) badArgument("one output file only, got \"" + arg + "\" too");
      o.output = arg;
      continue;
    }
    if (i + 1 >= argc) badArgument(arg + " needs a value");
    const char* v = argv[++i];
    if (arg == "--device") {
      o.device = int(parseInt(arg, v, 1, 3));
    } else if (arg == "--size") {
      if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0)
        badArgument("--size wants WIDTHxHEIGHT, not \"" + std::string(v) + "\"");
    } else if (arg == "--quality") {
      o.quality = int(parseInt(arg, v, 1, 100));
    } else if (arg == "--dpi") {
      o.dpi = int(parseInt(arg, v, 1, 10000));
    } else if (arg == "--colour" || arg == "--color") {
      o.colourMode = pick(arg, v, {{"colour", 2}, {"color", 2}, {"grey", 1}, {"gray", 1}, {"bw", 0}});
    } else if (arg == "--rotate") {
      o.rotation = pick(arg, v, {{"none", 0}, {"left", 1}, {"right", 2}, {"half", 3}});
    } else if (arg == "--crop") {
      const std::string value = v;
      if (value.rfind("preset:", 0) == 0) {
        int* p = o.preset;
        char tail = 0;
        if (std::sscanf(value.c_str() + 7, "%d,%d,%d,%d%c", &p[0], &p[1], &p[2], &p[3], &tail) != 4)
          badArgument("--crop preset wants preset:X1,Y1,X2,Y2, not \"" + value + "\"");
        o.cropKind = 1;
      } else {
        o.cropKind = pick(arg, value, {{"none", 0}, {"auto", 3}, {"multi", 5}});
      }
    } else if (arg == "--whiten") {
      o.whiten = int(parseInt(arg, v, 1, 255));
      o.enhancementGiven = true;
    } else if (arg == "--contrast") {
      o.contrast = float(parseDouble(arg, v, 0.0, 10.0));
      o.enhancementGiven = true;
    } else if (arg == "--brightness") {
      o.brightness = int(parseInt(arg, v, -255, 255));
      o.enhancementGiven = true;
    } else if (arg == "--pdf") {
      o.pdfPages = int(parseInt(arg, v, 1, 1000));
    } else if (arg == "--interval") {
      o.interval = parseDouble(arg, v, 0.0, 3600.0);
    } else if (arg == "--warmup") {
      o.warmup = parseDouble(arg, v, 0.0, 600.0);
    } else {
      badArgument("unknown option " + arg);
    }
  }
  if (o.output.empty()) badArgument("no output file given");
  if (o.enhancementGiven) {
    if (o.whiten == -1) badArgument("--contrast and --brightness go with --whiten");
    if (o.contrast < 0) o.contrast = 1.0f;
    if (o.brightness == -1) o.brightness = 0;
  }
  if (o.pdfPages > 0 && (o.output.size() < 4 || o.output.compare(o.output.size() - 4, 4, ".pdf") != 0))
    badArgument("--pdf writes a .pdf file, not \"" + o.output + "\"");
  return o;
}

void sleepSeconds(double s) {
  std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

void printFile(const std::string& path, const char* what = "") {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0)
    std::printf("wrote %s (%lld bytes)%s\n", path.c_str(), (long long)st.st_size, what);
}

std::string cropName(const std::string& name, int i) {
  const size_t dot = name.rfind('.');
  const std::string suffix = "_" + std::to_string(i);
  return dot == std::string::npos ? suffix + name : name.substr(0, dot) + suffix + name.substr(dot);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const int d = o.device;
  if (InitDll(d) != 1) {
    std::fprintf(stderr, "zqsnap: no camera for slot %d\n", d);
    return 1;
  }
  if (BeginVideo(d, 0, 0) != 1) {
    std::fprintf(stderr, "zqsnap: the preview of slot %d does not start\n", d);
    UnInitDll(d);
    return 1;
  }
  // The format changes on a running preview (it is rebuilt at the new size).
  if (o.width > 0 && SetVFormat(d, o.width, o.height) != 1)
    std::fprintf(stderr, "zqsnap: the camera has no %dx%d format; keeping its current one\n",
                 o.width, o.height);
  if (o.cropKind == 1) SetPrest(d, o.preset[0], o.preset[1], o.preset[2], o.preset[3]);
  else SetMode(d, o.cropKind, 0, 0, 0, 0, 0);
  sleepSeconds(o.warmup);

  int status = 0;
  if (o.pdfPages == 0) {
    if (GetPicture(d, o.output.c_str(), o.colourMode, o.quality, o.rotation, o.dpi, o.whiten,
                   o.contrast, o.brightness) == 1) {
      printFile(o.output);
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
      if (page > 0) sleepSeconds(o.interval);
      char name[4096 + 19] = {};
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
  StopVideo(d);
  UnInitDll(d);
  return status;
}
