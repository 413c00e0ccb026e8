// Page finding: how often and how exactly the document detector finds a page
// on rendered desk scenes with known corners, and what it costs per frame.
//
//   page_finding_bench [--scenes N] [--seed S] [--threads T] [--dump DIR] [--list]
//
// A page counts as found when every corner lies within 1.5 % of the picture's
// diagonal of the true one. --dump writes each missed scene with the true
// outline (red) and the found one (green); --list names every missed scene.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <time.h>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "devices/analysis/document_detector.h"
#include "tests/analysis/page_scenes.h"

namespace {

using namespace zq::analysis;
using zq::analysis::testing::PageScene;

// A corner may stray this fraction of the picture's diagonal and still count as found: at 1920 x
// 1080 the diagonal is about 2203 px, so the limit is about 33 px.
constexpr double kTolerance = 0.015;

// Defaults give 200 scenes from seed 1000; threads -1 leaves OpenCV's thread count as it is, since
// main sets it only for values of 0 or more; an empty dump writes no pictures.
struct Options {
  int scenes = 200;
  uint32_t seed = 1000;
  int threads = -1;
  std::string dump;
  bool list = false;
};

// Each flag that takes a value consumes the next argument; a value flag given last, or any unknown
// argument, prints usage and exits with status 2. --scenes is clamped to at least 1, so a
// non-number (atoi gives 0) still runs one scene and the later medians and divisions see a
// non-empty list.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--scenes" && hasValue) o.scenes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--seed" && hasValue) o.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--threads" && hasValue) o.threads = std::atoi(argv[++i]);
    else if (a == "--dump" && hasValue) o.dump = argv[++i];
    else if (a == "--list") o.list = true;
    else {
      std::fprintf(stderr, "usage: %s [--scenes N] [--seed S] [--threads T] [--dump DIR] [--list]\n", argv[0]);
      std::exit(2);
    }
  }
  return o;
}

// Red is the true outline, green each found quad; the filled dot on a quad's first corner shows
// its corner order, which the scoring compares corner by corner. The file name carries the seed so
// the scene can be rendered again.
void dumpScene(const std::string& dir, uint32_t seed, const PageScene& s, const std::vector<DocumentQuad>& found) {
  cv::Mat out = s.bgr.clone();
  std::vector<cv::Point> truth;
  for (const auto& p : s.corners) truth.emplace_back(cv::Point(cvRound(p.x), cvRound(p.y)));
  cv::polylines(out, truth, true, cv::Scalar(0, 0, 255), 2, cv::LINE_AA);
  for (const auto& q : found) {
    std::vector<cv::Point> f;
    for (const auto& p : q.corners) f.emplace_back(cv::Point(cvRound(p.x), cvRound(p.y)));
    cv::polylines(out, f, true, cv::Scalar(0, 255, 0), 2, cv::LINE_AA);
    cv::circle(out, f[0], 6, cv::Scalar(0, 255, 0), cv::FILLED);
  }
  cv::imwrite(dir + "/miss-" + std::to_string(seed) + ".jpg", out);
}

// Counts only the calling thread's CPU time, so work done on OpenCV's worker threads is missing
// unless the run uses --threads 1.
double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = parse(argc, argv);
  if (opt.threads >= 0) cv::setNumThreads(opt.threads);
  const cv::Size sizes[] = {{1280, 720}, {1920, 1080}, {640, 480}, {1600, 1200}};

  DocumentDetector detector;
  int found = 0, boxed = 0;
  std::vector<double> errors, millis, cpuMillis;  // errors: mean corner error of each boxed scene, over the diagonal
  std::map<std::string, std::pair<int, int>> byDesk;  // found, total
  for (int i = 0; i < opt.scenes; ++i) {
    const uint32_t seed = opt.seed + static_cast<uint32_t>(i);
    testing::PageSceneOptions so;
    so.size = sizes[seed % 4];  // by seed, so that --seed S --scenes 1 shows scene S again
    const PageScene scene = testing::renderPageScene(seed, so);

    // The CPU clock is read before the wall clock and after it, so both spans bracket the same
    // detect call.
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const auto quads = detector.detect(scene.bgr, 1);
    const auto t1 = std::chrono::steady_clock::now();
    cpuMillis.push_back(threadCpuMs() - c0);
    millis.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());

    auto& desk = byDesk[testing::deskName(scene.desk)];
    ++desk.second;
    // Starting at 1 makes a scene with no box a miss, since 1 is far above kTolerance.
    double worst = 1;
    if (!quads.empty()) {
      ++boxed;
      // Only the first quad is scored, and quad corner k is set against true corner k, so a box
      // with its corners in another order counts as wrong.
      worst = testing::cornerErrorFraction(quads[0].corners, scene.corners, scene.bgr.size());
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += cv::norm(quads[0].corners[k] - scene.corners[k]);
      // Pushed for every boxed scene, found or missed, so the mean error printed later includes
      // the misses.
      errors.push_back(sum / 4 / std::hypot(scene.bgr.cols, scene.bgr.rows));
    }
    if (worst <= kTolerance) {
      ++found;
      ++desk.first;
      // Found scenes skip the listing and the dump below.
      continue;
    }
    if (opt.list)
      std::printf("missed seed %u (%dx%d, %s): %s\n", seed, scene.bgr.cols, scene.bgr.rows, scene.description.c_str(),
                  quads.empty() ? "no box" : ("worst corner " + std::to_string(worst * 100) + " % of the diagonal").c_str());
    if (!opt.dump.empty()) dumpScene(opt.dump, seed, scene, quads);
  }

  // Sorting lets index size/2 serve as the median and back() as the slowest; with 200 frames the
  // median is element 100, the upper of the two middle values.
  std::sort(millis.begin(), millis.end());
  std::sort(cpuMillis.begin(), cpuMillis.end());
  const double meanCpu = std::accumulate(cpuMillis.begin(), cpuMillis.end(), 0.0) / cpuMillis.size();
  const double meanMs = std::accumulate(millis.begin(), millis.end(), 0.0) / millis.size();
  const double meanErr = errors.empty() ? 0 : std::accumulate(errors.begin(), errors.end(), 0.0) / errors.size();
  std::printf("Page finding on %d scenes (seeds %u-%u; 640x480 to 1920x1080, turned up to +-30 deg):\n", opt.scenes,
              opt.seed, opt.seed + opt.scenes - 1);
  std::printf("  found (every corner within %.1f %% of the diagonal): %d of %d = %.1f %%\n", kTolerance * 100, found,
              opt.scenes, 100.0 * found / opt.scenes);
  std::printf("  a box reported: %d; mean corner error of reported boxes: %.2f %% of the diagonal\n", boxed,
              meanErr * 100);
  std::printf("  detector time per frame: mean %.2f ms, median %.2f ms, slowest %.2f ms (wall)\n", meanMs,
              millis[millis.size() / 2], millis.back());
  std::printf("  CPU time of the calling thread: mean %.2f ms, median %.2f ms, slowest %.2f ms%s\n", meanCpu,
              cpuMillis[cpuMillis.size() / 2], cpuMillis.back(),
              opt.threads == 1 ? "" : " (OpenCV's own threads not counted: use --threads 1)");
  // byDesk is a std::map, so desks print in name order with their found and total counts.
  for (const auto& [desk, counts] : byDesk)
    std::printf("    %-15s %3d of %3d\n", desk.c_str(), counts.first, counts.second);
  return 0;
}
