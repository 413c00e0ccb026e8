/*
 * Runs recorded or built-in presentations through the SDK's identification with its liveness
 * checks and counts how each kind fares. readClipFolder turns a folder of per-kind subfolders into
 * colour clips paired with their ".ir" infrared clips. runPresentations links each clip into a
 * scratch folder and turns it into a camera description. present then points the SDK's virtual
 * cameras at it, starts one identification with threshold 0 and waits for its final report. The
 * report reaches the waiting code through the callback and a global Outcome pointer, so
 * presentations run strictly one after another, and KindResult's counters summarise the results
 * per kind.
 */
#include "tools/zqfaceeval/liveness_eval.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "zqscan.h"

namespace zq::faceeval {
namespace fs = std::filesystem;
namespace {

bool isHidden(const fs::path& p) {
  const std::string n = p.filename().string();
  return n.empty() || n[0] == '.';
}

// "clip.ir.mp4" is the infrared recording of "clip.mp4".
bool isInfraredClip(const fs::path& p) { return p.stem().extension() == ".ir"; }

// The final report of the one identification running at a time.
struct Outcome {
  // The callback writes under this mutex and the waiter reads under it.
  std::mutex mutex;
  std::condition_variable done;
  // Set once a report with a non-zero state arrives; the waiter tests it under the mutex, so a
  // report that comes before the wait starts is not missed.
  bool final = false;
  float similarity = 0, colour = -1, infrared = -1;
  int state = 0;
};
// The callback carries no context, so it finds the current Outcome here; it is null between runs,
// and reports then are dropped.
Outcome* gOutcome = nullptr;

void onResult(float similarity, float colour, float infrared, int state) {
  Outcome* o = gOutcome;
  if (!o) return;
  std::lock_guard lock(o->mutex);
  o->similarity = similarity;
  o->colour = colour;
  o->infrared = infrared;
  o->state = state;
  // A state of 0 updates the scores without ending the wait.
  if (state != 0) {
    o->final = true;
    o->done.notify_all();
  }
}

// A private folder for the clip links and the live photos, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zqfaceeval-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder; on failure the run cannot
    // start.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder can be made in " + pattern);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    // Errors on removal are ignored, since the destructor must not throw.
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A clip under a plain name in the scratch folder (the description never
// sees the user's file name).
std::string linkClip(const ScratchFolder& scratch, const std::string& clip, const std::string& name) {
  // Only the letters and digits of the extension are kept. Example: "/data/My Clip.MP4" named
  // "clip-3" becomes the link "clip-3.MP4" in the scratch folder.
  std::string ext;
  for (char c : fs::path(clip).extension().string())
    if (std::isalnum(static_cast<unsigned char>(c))) ext += c;
  const fs::path link = fs::path(scratch.path()) / (name + (ext.empty() ? "" : "." + ext));
  std::error_code ec;
  // The target is made absolute so the link resolves from the scratch folder whatever the working
  // directory is.
  fs::create_symlink(fs::absolute(clip, ec), link, ec);
  if (ec) throw std::runtime_error(clip + ": cannot be linked for playing (" + ec.message() + ")");
  return link.string();
}

// The virtual camera list has three entries split at ';': a pattern, the colour description, then
// the infrared description or a second pattern.
void setCameras(const std::string& colour, const std::string& infrared) {
  // Only these cameras, and no pin of zqscan.conf, whatever the machine has.
  ::setenv("ZQSCAN_VIRTUAL_ONLY", "1", 1);
  ::setenv("ZQSCAN_VIRTUAL_CAMERAS", ("pattern;" + colour + ";" + (infrared.empty() ? "pattern" : infrared)).c_str(), 1);
  for (const char* slot : {"ZQSCAN_CAMERA1", "ZQSCAN_CAMERA2", "ZQSCAN_CAMERA3"}) ::setenv(slot, "", 1);
}

PresentationResult present(const Presentation& p, const std::string& colour, const std::string& infrared,
                           const LivenessRun& run, const std::string& livePhoto) {
  PresentationResult r;
  r.name = p.name;
  // Modes 1 and 3 run the infrared camera, the same test runPresentations makes.
  const bool infraredOn = run.mode == 1 || run.mode == 3;
  setCameras(colour, infrared);
  struct Cameras {
    bool two = false, three = false;
    // Closes the opened cameras on every return and throw after this point, the infrared one
    // first.
    ~Cameras() {
      if (three) UnInitDll(3);
      if (two) UnInitDll(2);
    }
  } cameras;
  // Camera 2 carries the colour stream; initialising it and starting its video must both return 1.
  if (InitDllForFI(2) != 1 || BeginVideo(2, 0, 0) != 1) {
    r.problem = "the colour recording cannot be played as a camera (see the SDK log)";
    return r;
  }
  cameras.two = true;
  if (infraredOn) {
    if (InitDllForFI(3) != 1 || BeginVideo(3, 0, 0) != 1) {
      r.problem = "the infrared recording cannot be played as a camera (see the SDK log)";
      return r;
    }
    cameras.three = true;
  }
  // Any code other than 1 releases the engine and throws, which ends the whole run rather than
  // this presentation alone.
  const int engine = ZQFICreate(2);
  if (engine != 1) {
    ZQFIRelease();
    throw std::runtime_error("the face engine does not start with its liveness part (code " +
                             std::to_string(engine) + ")");
  }
  // The overlay parameters of the program: colour stream 0, infrared stream 1.
  ZQFIDetectFace(2, 1, 0);
  if (infraredOn) ZQFIDetectFace(3, 1, 1);

  Outcome outcome;
  // Set before the identification starts, so none of its reports goes unrecorded.
  gOutcome = &outcome;
  // Threshold 0: any face seen matches, so the liveness checks alone decide.
  const int started = ZQFIStartIdentifyThread(run.cardPhoto.c_str(), 0.f, 0, run.mode, run.timeoutSeconds,
                                              livePhoto.c_str(), onResult);
  if (started == 1) {
    std::unique_lock lock(outcome.mutex);
    // Waits at most 30 seconds beyond the run's own timeout; the predicate covers spurious wakeups
    // and a report that came first.
    outcome.done.wait_for(lock, std::chrono::seconds(run.timeoutSeconds + 30), [&] { return outcome.final; });
  }
  ZQFIStopDetectFace(2);
  if (infraredOn) ZQFIStopDetectFace(3);
  ZQFIRelease();  // ends a run still going; its report comes before this returns
  // Cleared only after the release, so the last report still finds its Outcome.
  gOutcome = nullptr;
  if (started != 1) {
    r.problem = "the identification did not start";
    return r;
  }
  std::lock_guard lock(outcome.mutex);
  if (!outcome.final) {
    r.problem = "no final report";
    return r;
  }
  // The code treats a similarity in this range as a report that the card photo could not be used
  // and passes the value on in the message.
  if (outcome.similarity <= -10000.f && outcome.similarity > -20000.f) {
    r.problem = "the card photo cannot be used (" + std::to_string(static_cast<int>(outcome.similarity)) + ")";
    return r;
  }
  r.ran = true;
  r.accepted = outcome.state == 1;
  // A negative similarity outside that range counts as no face seen.
  r.faceSeen = outcome.similarity >= 0;
  r.colourScore = outcome.colour;
  r.infraredScore = outcome.infrared;
  return r;
}

}  // namespace

std::size_t KindResult::ran() const {
  // ran counts every presentation that ran; accepted and withoutFace count only among those, so a
  // presentation with a problem enters none of the counts.
  return std::count_if(presentations.begin(), presentations.end(), [](const auto& p) { return p.ran; });
}
std::size_t KindResult::accepted() const {
  return std::count_if(presentations.begin(), presentations.end(), [](const auto& p) { return p.ran && p.accepted; });
}
std::size_t KindResult::withoutFace() const {
  return std::count_if(presentations.begin(), presentations.end(), [](const auto& p) { return p.ran && !p.faceSeen; });
}

std::vector<PresentationKind> builtInPresentations() {
  // Their clips flag is false, so these colour and infrared strings go to the cameras unchanged.
  return {
      {kBonaFideFolder, true, {{"live holder", false, "face", "infrared"}}},
      {"photo-print", false, {{"photo print held still", false, "face-photo", "infrared"}}},
      {"screen-replay", false, {{"screen replaying the holder", false, "face", "infrared-screen"}}},
  };
}

std::vector<PresentationKind> readClipFolder(const std::string& root, std::vector<std::string>& problems) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) throw std::runtime_error(root + ": not a folder");
  fs::directory_iterator top(root, ec);
  if (ec) throw std::runtime_error(root + ": cannot be read (" + ec.message() + ")");
  std::vector<PresentationKind> kinds;
  for (const auto& folder : top) {
    if (isHidden(folder.path()) || !folder.is_directory(ec)) continue;
    PresentationKind kind;
    kind.name = folder.path().filename().string();
    // The folder named kBonaFideFolder holds the genuine presentations; every other folder is an
    // attack kind.
    kind.bonaFide = kind.name == kBonaFideFolder;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder.path(), ec))
      if (!isHidden(e.path()) && e.is_regular_file(ec)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      // An infrared clip is not a presentation of its own; it only gets a problem line when its
      // colour clip is missing.
      if (isInfraredClip(f)) {
        const fs::path colour = f.parent_path() / (f.stem().stem().string() + f.extension().string());
        if (!fs::exists(colour, ec)) problems.push_back(f.string() + ": no colour recording " + colour.filename().string());
        continue;
      }
      // Example: "a.mp4" pairs with "a.ir.mp4" in the same folder; without that file the
      // presentation has no infrared recording.
      const fs::path ir = f.parent_path() / (f.stem().string() + ".ir" + f.extension().string());
      kind.presentations.push_back(
          {f.filename().string(), true, f.string(), fs::exists(ir, ec) ? ir.string() : std::string()});
    }
    // A folder holding only infrared clips, or nothing readable, ends up here.
    if (kind.presentations.empty()) {
      problems.push_back(folder.path().string() + ": no recording");
      continue;
    }
    kinds.push_back(std::move(kind));
  }
  std::sort(kinds.begin(), kinds.end(), [](const PresentationKind& a, const PresentationKind& b) {
    // The bona fide kind comes first, then the others by name.
    return a.bonaFide != b.bonaFide ? a.bonaFide : a.name < b.name;
  });
  return kinds;
}

std::string clipCamera(const std::string& path) {
  // The description is parsed by GStreamer and the camera list splits at
  // ';' and reads options after '@': a plain path only.
  for (char c : path)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '.' && c != '_' && c != '-') return {};
  // Example: "/tmp/zqfaceeval-ab12/clip-3.mp4" passes; a space, ';' or '@' anywhere makes the
  // result empty, which the caller reports.
  return "filesrc location=" + path + " ! decodebin";
}

std::vector<KindResult> runPresentations(const std::vector<PresentationKind>& kinds, const LivenessRun& run,
                                         const LivenessProgress& progress) {
  // The scratch folder lives for the whole run and is removed on return, or when present throws.
  ScratchFolder scratch;
  ShowErrorBox(0);  // problems go to the SDK log, never to a message box
  const bool infraredOn = run.mode == 1 || run.mode == 3;
  std::vector<KindResult> out;
  int number = 0;
  for (const auto& kind : kinds) {
    KindResult k{kind.name, kind.bonaFide, {}};
    for (const auto& p : kind.presentations) {
      // The number runs across all kinds, keeping link names such as "clip-4" and "clip-4-ir"
      // unique within the scratch folder.
      ++number;
      if (progress) progress(kind.name + ": " + p.name);
      std::string colour = p.colour, infrared = p.infrared;
      // In an infrared mode a presentation without an infrared recording is reported, not run.
      if (infraredOn && infrared.empty()) {
        k.presentations.push_back({p.name, false, false, false, -1, -1, "no infrared recording (the mode runs the infrared check)"});
        continue;
      }
      // Outside the infrared modes any infrared recording is dropped, so setCameras fills that
      // slot with a pattern.
      if (!infraredOn) infrared.clear();
      if (p.clips) {
        colour = clipCamera(linkClip(scratch, p.colour, "clip-" + std::to_string(number)));
        if (!infrared.empty()) infrared = clipCamera(linkClip(scratch, p.infrared, "clip-" + std::to_string(number) + "-ir"));
        // An empty description means the link path held a character clipCamera refuses; since the
        // link name itself is plain, that character comes from the scratch folder's path.
        if (colour.empty() || (infraredOn && infrared.empty())) {
          k.presentations.push_back({p.name, false, false, false, -1, -1,
                                     "the scratch folder's path (TMPDIR) holds characters a camera description cannot take"});
          continue;
        }
      }
      // Every presentation's live photo goes to the same file in the scratch folder.
      k.presentations.push_back(present(p, colour, infrared, run, scratch.path() + "/live.jpg"));
    }
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace zq::faceeval
