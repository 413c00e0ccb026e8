// zqfaceeval: how well the face comparison and the liveness checks work on
// a site's own people and recordings, before the counter is switched on.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/app_config.h"
#include "app/shell/data_folders.h"
#include "app/shell/exe_folder.h"
#include "app/verify/verification_cycle.h"
#include "tools/cli/cli.h"
#include "tools/zqfaceeval/distribution_plot.h"
#include "tools/zqfaceeval/error_rates.h"
#include "tools/zqfaceeval/face_folder.h"
#include "tools/zqfaceeval/labelled_photos.h"
#include "tools/zqfaceeval/liveness_eval.h"
#include "tools/zqfaceeval/report.h"

namespace {

namespace fs = std::filesystem;
using namespace zq::faceeval;

// Printed by the CLI helpers set up in parse. The option names and ranges described here match the
// checks in parse.
constexpr char kUsage[] =
    "usage: zqfaceeval [options] FOLDER\n"
    "       zqfaceeval --liveness [options] [CLIPS]\n"
    "       zqfaceeval --from-labels LABELS OUT PHOTO...\n"
    "       zqfaceeval --crops OUT PHOTO...\n"
    "\n"
    "Face comparison on your own people. FOLDER holds one folder per person with\n"
    "card/ (card photos: the reader's 102 x 126 pictures or any portrait) and live/\n"
    "(pictures taken at the counter camera), JPEG, PNG or BMP. Every card photo is\n"
    "compared with every person's live pictures as a verification does (the closest\n"
    "live picture decides): with the person's own a genuine attempt, with another's\n"
    "an impostor attempt. Prints the distance distributions, the false accept (FAR)\n"
    "and false reject rates (FRR) at every threshold setting 1-100 of the program's\n"
    "configuration dialog, and the lowest setting that meets the target FAR with its\n"
    "confidence interval.\n"
    "  --target-far P     target false accept rate in percent (default 0.1)\n"
    "  --confidence C     confidence of the intervals in percent, 50-99.9 (default 95)\n"
    "  --setting N        the current setting to mark, 1-100 (default: threshold of\n"
    "                     the program's config.ini, else 70)\n"
    "  --csv FILE         the table per setting as CSV\n"
    "  --attempts FILE    every attempt as CSV (card photo, live person, distance)\n"
    "  --plot FILE        a PNG of the two distance distributions with the settings\n"
    "  --models DIR       face model folder (default: models/ beside this program)\n"
    "  --quiet            no progress lines on standard error\n"
    "\n"
    "--liveness: the liveness checks on recorded presentations. CLIPS holds\n"
    "bona-fide/ (live people) and one folder per kind of attack (print/, screen/,\n"
    "...), each with video files; NAME.ir.EXT beside NAME.EXT is the infrared\n"
    "camera's recording of it. Each recording is played as the counter's camera\n"
    "and checked as a verification with the current liveness settings (the\n"
    "comparison threshold set to 0, so only liveness decides). Prints APCER per\n"
    "attack folder (attacks accepted) and BPCER (live people rejected). Without\n"
    "CLIPS: the built-in example on the virtual scenes (live holder, photo print,\n"
    "screen replay).\n"
    "  --mode N           liveness mode 1 colour and infrared, 2 colour, 3 infrared,\n"
    "                     0 none (default: from color_live and gray_live of config.ini)\n"
    "  --timeout S        seconds per presentation, 1-60 (default: config.ini's timeout)\n"
    "  --card FILE        card photo to compare with (default: the demo holder's)\n"
    "  --config FILE      config.ini to read (default: the program's, as it finds it)\n"
    "  --csv FILE         every presentation as CSV\n"
    "  --confidence C     as above\n"
    "\n"
    "--from-labels: builds FOLDER from labelled group photographs (the project's\n"
    "calibration set, see tools/zqfaceeval/labels.txt). --crops: every face of the\n"
    "photographs as OUT/PHOTO-X-Y.png, for labelling.\n"
    "  --help             this text\n";

// Ends the program through zq_cli_fail with the reason as its message, so callers never continue
// after it.
[[noreturn]] void badArgument(const std::string& reason) { zq_cli_fail("%s", reason.c_str()); }

struct Options {
  enum Mode { kCompare, kLiveness, kFromLabels, kCrops } mode = kCompare;
  std::vector<std::string> positional;
  double targetFar = 0.001, confidence = 0.95;
  // Zero or -1 means "not given": setting, livenessMode and timeout fall back to config.ini later.
  int setting = 0, livenessMode = -1, timeout = 0;
  std::string csv, attempts, plot, models, card, config;
  bool quiet = false;
};

Options parse(int argc, char** argv) {
  // The long-only option codes start at 256 so they cannot collide with the single-character codes
  // of the flag options.
  enum { kTargetFar = 256, kConfidence, kSetting, kMode, kTimeout, kCsv, kAttempts, kPlot, kModels, kCard, kConfig };
  static const option options[] = {{"liveness", no_argument, nullptr, 'l'},
                                   {"from-labels", no_argument, nullptr, 'f'},
                                   {"crops", no_argument, nullptr, 'c'},
                                   {"quiet", no_argument, nullptr, 'q'},
                                   {"target-far", required_argument, nullptr, kTargetFar},
                                   {"confidence", required_argument, nullptr, kConfidence},
                                   {"setting", required_argument, nullptr, kSetting},
                                   {"mode", required_argument, nullptr, kMode},
                                   {"timeout", required_argument, nullptr, kTimeout},
                                   {"csv", required_argument, nullptr, kCsv},
                                   {"attempts", required_argument, nullptr, kAttempts},
                                   {"plot", required_argument, nullptr, kPlot},
                                   {"models", required_argument, nullptr, kModels},
                                   {"card", required_argument, nullptr, kCard},
                                   {"config", required_argument, nullptr, kConfig},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  zq_cli_setup("zqfaceeval", kUsage);
  Options o;
  for (int c; (c = zq_cli_next(argc, argv, "h", options)) != -1;) {
    switch (c) {
      case 'l': o.mode = Options::kLiveness; break;
      case 'f': o.mode = Options::kFromLabels; break;
      case 'c': o.mode = Options::kCrops; break;
      case 'q': o.quiet = true; break;
      // Given in percent and kept as a fraction: 0.1 becomes 0.001, the same as the default.
      case kTargetFar: o.targetFar = zq_cli_double(optarg, 0.0001, 50) / 100; break;
      // 95 becomes 0.95. The 50 to 99.9 range keeps the intervals meaningful.
      case kConfidence: o.confidence = zq_cli_double(optarg, 50, 99.9) / 100; break;
      case kSetting: o.setting = static_cast<int>(zq_cli_long(optarg, kFirstSetting, kLastSetting)); break;
      case kMode: o.livenessMode = static_cast<int>(zq_cli_long(optarg, 0, 3)); break;
      // The range is the timeout range the application itself accepts.
      case kTimeout: o.timeout = static_cast<int>(zq_cli_long(optarg, zq::app::kTimeoutMin, zq::app::kTimeoutMax)); break;
      case kCsv: o.csv = optarg; break;
      case kAttempts: o.attempts = optarg; break;
      case kPlot: o.plot = optarg; break;
      case kModels: o.models = optarg; break;
      case kCard: o.card = optarg; break;
      case kConfig: o.config = optarg; break;
    }
  }
  // Everything after the last option is positional. Its count is checked per mode below before any
  // work starts.
  for (int i = optind; i < argc; ++i) o.positional.emplace_back(argv[i]);
  switch (o.mode) {
    case Options::kCompare:
      if (o.positional.size() != 1) badArgument("one evaluation FOLDER is needed");
      break;
    case Options::kLiveness:
      if (o.positional.size() > 1) badArgument("at most one folder of recordings");
      break;
    case Options::kFromLabels:
      if (o.positional.size() < 3) badArgument("--from-labels needs LABELS, OUT and at least one PHOTO");
      break;
    case Options::kCrops:
      if (o.positional.size() < 2) badArgument("--crops needs OUT and at least one PHOTO");
      break;
  }
  return o;
}

// The program's settings as the program itself finds them (or --config).
zq::app::AppConfig programSettings(const std::string& configFile) {
  std::string path = configFile;
  if (path.empty()) {
    std::string error;
    // Finds config.ini where the program would, from its own folder and the process environment.
    const auto folders =
        zq::app::chooseDataFolders(zq::app::exeFolder(), zq::app::FolderEnv::fromProcess(), error);
    path = zq::app::configPath(folders.config);
  } else if (!fs::is_regular_file(path)) {
    badArgument(path + ": no such settings file");
  }
  std::vector<std::string> warnings;
  // Settings warnings are printed but not fatal; the loaded values are used as they are.
  auto config = zq::app::loadAppConfig(zq::app::IniFile(path), &warnings);
  for (const auto& w : warnings) std::fprintf(stderr, "zqfaceeval: %s: %s\n", path.c_str(), w.c_str());
  return config;
}

// Output files open before the long run, so a bad name fails at once.
struct OutFile {
  // Null when no path was given, so callers test f to decide whether to write that output.
  std::FILE* f = nullptr;
  std::string path;
  explicit OutFile(const std::string& p) : path(p) {
    if (p.empty()) return;
    f = std::fopen(p.c_str(), "w");
    if (!f) badArgument(p + ": cannot be written (" + std::strerror(errno) + ")");
  }
  // Closes files that close() did not, for example when an exception leaves the run early.
  ~OutFile() {
    if (f) std::fclose(f);
  }
  bool close() {
    if (!f) return true;
    // Buffered write errors show up only at flush, so both the flush result and the error flag are
    // checked before closing.
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    // Cleared so the destructor does not close the stream a second time.
    f = nullptr;
    return ok && closed;
  }
};

std::string modelFolder(const Options& o) {
  // The default is the models folder beside the executable.
  return o.models.empty() ? zq::app::exeFolder() + "/models" : o.models;
}

int compare(const Options& o) {
  // Both files are opened now, so a bad name stops the program before the long evaluation.
  OutFile csv(o.csv), attempts(o.attempts);
  if (!o.plot.empty()) {
    // Opened and closed at once, which creates or empties the file; writePng writes it after the
    // run.
    OutFile probe(o.plot);  // fails now rather than after the run
  }
  std::vector<std::string> problems;
  auto people = readEvaluationFolder(o.positional[0], problems);
  for (const auto& p : problems) std::fprintf(stderr, "zqfaceeval: %s\n", p.c_str());
  const auto models = loadFaceModels(modelFolder(o));
  Progress progress;
  // The carriage return keeps progress on one rewritten line, padded to 40 columns to cover longer
  // earlier text.
  if (!o.quiet) progress = [](const std::string& line) { std::fprintf(stderr, "\r%-40s", line.c_str()); };
  const FolderEvaluation ev = evaluateFolder(std::move(people), models, progress);
  // Blanks the progress line so the report starts on a clean terminal line.
  if (!o.quiet) std::fprintf(stderr, "\r%-40s\r", "");

  CalibrationReport report;
  report.evaluation = &ev;
  report.rates = ratesBySetting(ev.genuineDistances(), ev.impostorDistances());
  report.targetFar = o.targetFar;
  report.confidence = o.confidence;
  // Without --setting, the marked setting is the threshold from config.ini.
  report.currentSetting = o.setting ? o.setting : programSettings(o.config).threshold;
  report.point = chooseSetting(report.rates, o.targetFar, o.confidence);
  std::printf("Evaluation folder %s\n", o.positional[0].c_str());
  printCalibration(stdout, report);

  bool ok = true;
  if (csv.f) {
    writeRatesCsv(csv.f, report.rates);
    // close() is written first so that it still runs when an earlier output has already failed.
    ok = csv.close() && ok;
  }
  if (attempts.f) {
    writeAttemptsCsv(attempts.f, ev);
    ok = attempts.close() && ok;
  }
  if (!o.plot.empty()) {
    std::vector<PlotMark> marks;
    if (report.point.setting) marks.push_back({*report.point.setting, "meets the target FAR"});
    // The current setting gets its own mark unless it is the setting that meets the target, so one
    // setting is never marked twice.
    if (!report.point.setting || *report.point.setting != report.currentSetting)
      marks.push_back({report.currentSetting, "current"});
    const auto picture = drawDistributions(ev.genuineDistances(), ev.impostorDistances(), marks,
                                           "Closest-capture distances, " + fs::path(o.positional[0]).filename().string());
    if (!writePng(picture, o.plot)) {
      std::fprintf(stderr, "zqfaceeval: %s: the plot cannot be written\n", o.plot.c_str());
      ok = false;
    }
  }
  if (!ok) std::fprintf(stderr, "zqfaceeval: not every output file was written\n");
  return ok ? 0 : 1;
}

int liveness(const Options& o) {
  OutFile csv(o.csv);
  const auto settings = programSettings(o.config);
  LivenessRun run;
  // Without --mode, the mode is derived from config.ini's color_live and gray_live, as the program
  // would run.
  run.mode = o.livenessMode >= 0 ? o.livenessMode : zq::app::livenessMode(settings.color_live, settings.gray_live != 0);
  run.timeoutSeconds = o.timeout ? o.timeout : settings.timeout;
  // The default card is the demo holder's photo beside the executable; it is checked before any
  // presentation runs.
  run.cardPhoto = o.card.empty() ? zq::app::exeFolder() + "/res/demo/cards/holder.jpg" : o.card;
  if (!fs::is_regular_file(run.cardPhoto)) badArgument(run.cardPhoto + ": no card photo there (see --card)");

  std::vector<PresentationKind> kinds;
  // Without a clip folder, the built-in virtual scenes are used.
  if (o.positional.empty()) {
    kinds = builtInPresentations();
    std::printf("Built-in example: the virtual scenes\n");
  } else {
    std::vector<std::string> problems;
    kinds = readClipFolder(o.positional[0], problems);
    for (const auto& p : problems) std::fprintf(stderr, "zqfaceeval: %s\n", p.c_str());
    std::printf("Recordings in %s\n", o.positional[0].c_str());
  }
  LivenessProgress progress;
  // Liveness progress lines go to standard error one per line rather than overwriting each other.
  if (!o.quiet) progress = [](const std::string& line) { std::fprintf(stderr, "zqfaceeval: %s\n", line.c_str()); };
  const auto results = runPresentations(kinds, run, progress);
  printLiveness(stdout, results, run.mode, o.confidence);
  if (csv.f) {
    writeLivenessCsv(csv.f, results);
    // The report is already printed, so only the CSV failure sets the exit status to 1.
    if (!csv.close()) {
      std::fprintf(stderr, "zqfaceeval: %s: cannot be written\n", o.csv.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Argument errors end the program inside parse, so they are not caught below.
  const Options o = parse(argc, argv);
  try {
    switch (o.mode) {
      case Options::kCompare:
        // Errors such as an unreadable folder or models that fail to load reach the catch below
        // and give exit status 1.
        return compare(o);
      case Options::kLiveness:
        return liveness(o);
      case Options::kFromLabels: {
        std::vector<std::string> notes;
        // The positional order is LABELS, OUT, then the photos, while the call takes the labels,
        // the photos, then OUT.
        const std::vector<std::string> photos(o.positional.begin() + 2, o.positional.end());
        makeFolderFromLabels(o.positional[0], photos, o.positional[1], loadFaceModels(modelFolder(o)), notes);
        for (const auto& n : notes) std::fprintf(stderr, "zqfaceeval: %s\n", n.c_str());
        std::printf("%s: evaluation folder written\n", o.positional[1].c_str());
        return 0;
      }
      case Options::kCrops: {
        // After OUT, every argument is a photo; each returned line is printed on standard output.
        const std::vector<std::string> photos(o.positional.begin() + 1, o.positional.end());
        for (const auto& line : writeFaceCrops(photos, o.positional[0], loadFaceModels(modelFolder(o))))
          std::printf("%s\n", line.c_str());
        return 0;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zqfaceeval: %s\n", e.what());
    return 1;
  }
  // Every case above returns, so this is reached only if the mode holds none of the four values.
  return 0;
}
