/*
 * Turns the face-comparison calibration and the liveness results into text for a terminal and into
 * CSV rows. printCalibration reads a CalibrationReport whose evaluation pointer must be set, then
 * prints the counts of usable photos, the distance distributions, the table of every setting, the
 * chosen operating point and the current setting, each with exact binomial intervals.
 * printLiveness prints every presentation and one APCER or BPCER line per folder, and the three
 * CSV writers emit one row per setting, attempt or presentation. The helpers in the anonymous
 * namespace format rates as percentages, summarise a distribution and quote CSV fields.
 */
#include "tools/zqfaceeval/report.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace zq::faceeval {
namespace {

std::string percent(double rate) {
  char s[32];
  std::snprintf(s, sizeof s, rate < 0.01 ? "%.3f %%" : "%.2f %%", rate * 100);
  return s;
}

std::string interval(const Interval& i) { return percent(i.low) + " to " + percent(i.high); }

// Takes the distances by value because it sorts and prunes them. A non-finite distance marks an
// attempt without a live face: it counts in the total but not in the quantiles.
void distribution(std::FILE* out, const char* what, std::vector<float> v) {
  const auto noFace = std::count_if(v.begin(), v.end(), [](float d) { return !std::isfinite(d); });
  v.erase(std::remove_if(v.begin(), v.end(), [](float d) { return !std::isfinite(d); }), v.end());
  std::sort(v.begin(), v.end());
  std::fprintf(out, "  %-9s %6zu", what, v.size() + size_t(noFace));
  if (!v.empty()) {
    // A quantile is the element at index floor(q * n), clamped to the last one. With 10 values, 5
    // % picks index 0, the median index 5 and 95 % index 9.
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size())))]; };
    std::fprintf(out, "   min %.3f  5%% %.3f  median %.3f  95%% %.3f  max %.3f", v.front(), at(0.05), at(0.5), at(0.95),
                 v.back());
  }
  if (noFace) std::fprintf(out, "   (%ld without a live face)", static_cast<long>(noFace));
  std::fprintf(out, "\n");
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string csv(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string q = "\"";
  // Doubles each embedded quote inside the surrounding quotes, so a"b becomes "a""b".
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

void printCalibration(std::FILE* out, const CalibrationReport& r) {
  // The report must point at an evaluation; it is dereferenced without a check.
  const FolderEvaluation& ev = *r.evaluation;
  const auto usableCards = std::count_if(ev.cards.begin(), ev.cards.end(), [](const auto& c) { return c.usable; });
  const auto usableCaptures =
      std::count_if(ev.captures.begin(), ev.captures.end(), [](const auto& c) { return c.usable; });
  std::fprintf(out, "%zu people, %zu card photos (%ld with a face), %zu live captures (%ld with a face)\n",
               ev.people.size(), ev.cards.size(), static_cast<long>(usableCards), ev.captures.size(),
               static_cast<long>(usableCaptures));
  for (const auto& c : ev.cards)
    if (!c.usable) std::fprintf(out, "  card photo without a usable face: %s\n", c.path.c_str());
  for (const auto& c : ev.captures)
    if (!c.usable) std::fprintf(out, "  live capture without a usable face: %s\n", c.path.c_str());

  std::fprintf(out, "\nDistances of attempts (a card photo against one person's captures; the closest decides):\n");
  distribution(out, "genuine", ev.genuineDistances());
  distribution(out, "impostor", ev.impostorDistances());
  std::vector<float> g, im;
  // Single comparisons are split into genuine and impostor lists by their flag before being
  // summarised like the attempts.
  for (const auto& s : ev.singles) (s.genuine ? g : im).push_back(s.distance);
  std::fprintf(out, "Distances of single comparisons (a card photo against one capture):\n");
  distribution(out, "genuine", g);
  distribution(out, "impostor", im);

  std::fprintf(out, "\nsetting  engine  distance   false accepts          FAR   false rejects          FRR\n");
  for (const auto& s : r.rates)
    std::fprintf(out, "  %3d%s   %.3f    %.3f   %6zu / %-7zu %9s   %5zu / %-5zu %9s\n", s.setting,
                 s.setting == r.currentSetting ? "*" : " ", s.threshold, s.distance, s.falseAccepts,
                 s.impostorAttempts, percent(s.far()).c_str(), s.falseRejects, s.genuineAttempts,
                 percent(s.frr()).c_str());
  std::fprintf(out, "  (* the current setting; a setting accepts an attempt whose distance is at most its distance)\n");

  const double conf = r.confidence * 100;
  std::fprintf(out, "\nTarget false accept rate %s, intervals at %.0f %% confidence (exact binomial):\n",
               percent(r.targetFar).c_str(), conf);
  // Stays null when the current setting is not among the rates, and then the closing line about
  // the current setting is left out.
  const SettingRates* current = nullptr;
  for (const auto& s : r.rates)
    if (s.setting == r.currentSetting) current = &s;
  if (!r.point.setting) {
    std::fprintf(out, "  No setting meets it on this set%s.\n",
                 r.rates.empty() || !r.rates.front().impostorAttempts ? " (no impostor attempt)" : "");
  } else {
    // Indexes by setting minus kFirstSetting, so the rates must list every setting in order from
    // kFirstSetting.
    const SettingRates& s = r.rates[*r.point.setting - kFirstSetting];
    std::fprintf(out, "  Setting %d (engine threshold %.3f, distance %.3f):\n", s.setting, s.threshold, s.distance);
    std::fprintf(out, "    FAR %zu / %zu = %s, interval %s\n", s.falseAccepts, s.impostorAttempts,
                 percent(s.far()).c_str(), interval(r.point.far).c_str());
    std::fprintf(out, "    FRR %zu / %zu = %s, interval %s\n", s.falseRejects, s.genuineAttempts,
                 percent(s.frr()).c_str(), interval(r.point.frr).c_str());
  }
  if (!r.point.supported) {
    // The impostor count comes from the first row. The printed bound is the upper end of the
    // interval for zero false accepts at that count.
    const size_t have = r.rates.empty() ? 0 : r.rates.front().impostorAttempts;
    std::fprintf(out,
                 "  This set is too small to show a false accept rate of %s: even with no false accept,\n"
                 "  %zu impostor attempts leave it possible up to %s. At least %zu impostor attempts\n"
                 "  with none accepted are needed (more people, or more card photos per person).\n",
                 percent(r.targetFar).c_str(), have, percent(binomialInterval(0, have, r.confidence).high).c_str(),
                 r.point.impostorAttemptsNeeded);
  }
  if (current) {
    // The intervals are computed here from the current setting's own counts, not taken from the
    // operating point.
    std::fprintf(out, "  Current setting %d: FAR %zu / %zu (interval %s), FRR %zu / %zu (interval %s)\n",
                 current->setting, current->falseAccepts, current->impostorAttempts,
                 interval(binomialInterval(current->falseAccepts, current->impostorAttempts, r.confidence)).c_str(),
                 current->falseRejects, current->genuineAttempts,
                 interval(binomialInterval(current->falseRejects, current->genuineAttempts, r.confidence)).c_str());
  }
}

void writeRatesCsv(std::FILE* out, const std::vector<SettingRates>& rates) {
  std::fprintf(out, "setting,engine_threshold,distance,false_accepts,impostor_attempts,far,false_rejects,"
                    "genuine_attempts,frr\n");
  for (const auto& s : rates)
    std::fprintf(out, "%d,%.6f,%.6f,%zu,%zu,%.6f,%zu,%zu,%.6f\n", s.setting, s.threshold, s.distance, s.falseAccepts,
                 s.impostorAttempts, s.far(), s.falseRejects, s.genuineAttempts, s.frr());
}

void writeAttemptsCsv(std::FILE* out, const FolderEvaluation& ev) {
  std::fprintf(out, "card_person,card_photo,live_person,kind,distance,closest_capture\n");
  for (const auto& a : ev.attempts) {
    const auto& card = ev.cards[a.card];
    // Attempts without a finite distance leave the distance field empty.
    const std::string dist = std::isfinite(a.distance) ? std::to_string(a.distance) : "";
    std::fprintf(out, "%s,%s,%s,%s,%s,%s\n", csv(ev.people[card.person].name).c_str(), csv(fileName(card.path)).c_str(),
                 csv(ev.people[a.livePerson].name).c_str(), a.genuine ? "genuine" : "impostor", dist.c_str(),
                 a.closestCapture < 0 ? "" : csv(fileName(ev.captures[a.closestCapture].path)).c_str());
  }
}

void printLiveness(std::FILE* out, const std::vector<KindResult>& results, int mode, double confidence) {
  // Indexed by the mode 0 to 3. Any other value prints "?" instead of reading past the array.
  static const char* kModes[] = {"no liveness check", "colour and infrared", "colour only", "infrared only"};
  std::fprintf(out, "Liveness mode %d (%s); intervals at %.0f %% confidence (exact binomial)\n", mode,
               mode >= 0 && mode <= 3 ? kModes[mode] : "?", confidence * 100);
  if (mode == 0) std::fprintf(out, "  Liveness checks are off in these settings: every presentation with a face passes.\n");
  for (const auto& k : results) {
    std::fprintf(out, "\n%s (%s)\n", k.name.c_str(), k.bonaFide ? "bona fide" : "attack");
    for (const auto& p : k.presentations) {
      if (!p.ran) {
        std::fprintf(out, "  %-40s not run: %s\n", p.name.c_str(), p.problem.c_str());
        continue;
      }
      std::fprintf(out, "  %-40s %-8s colour %5.2f  infrared %5.2f%s\n", p.name.c_str(),
                   p.accepted ? "accepted" : "rejected", p.colourScore, p.infraredScore,
                   p.faceSeen ? "" : "  (no face seen)");
    }
    const size_t ran = k.ran(), accepted = k.accepted();
    // A folder where nothing ran gets no rate line, which also avoids dividing by zero.
    if (!ran) continue;
    // The error is a rejection for bona fide folders and an acceptance for attack folders. For
    // example, 20 live people run and 18 accepted give BPCER 2 / 20 = 10.00 %.
    const size_t errors = k.bonaFide ? ran - accepted : accepted;
    const Interval i = binomialInterval(errors, ran, confidence);
    std::fprintf(out, "  %s %zu / %zu = %s, interval %s\n", k.bonaFide ? "BPCER" : "APCER", errors, ran,
                 percent(double(errors) / double(ran)).c_str(), interval(i).c_str());
    // Attacks rejected only because no face was seen are counted separately, since the liveness
    // check never judged them.
    if (!k.bonaFide && k.withoutFace())
      std::fprintf(out, "  (%zu of the rejected showed no face at all: a failure to acquire, not a detected attack)\n",
                   k.withoutFace());
  }
}

void writeLivenessCsv(std::FILE* out, const std::vector<KindResult>& results) {
  std::fprintf(out, "folder,kind,presentation,ran,accepted,face_seen,colour_score,infrared_score,problem\n");
  for (const auto& k : results)
    for (const auto& p : k.presentations)
      std::fprintf(out, "%s,%s,%s,%d,%d,%d,%.4f,%.4f,%s\n", csv(k.name).c_str(), k.bonaFide ? "bona-fide" : "attack",
                   csv(p.name).c_str(), p.ran, p.accepted, p.faceSeen, p.colourScore, p.infraredScore,
                   csv(p.problem).c_str());
}

}  // namespace zq::faceeval
