// zqrecords: the stored verifications of a day, one line each, for a terminal
// or a script (the record browser shows the same records in the program).
//
//   zqrecords [--folder DIR] [--date YYYY-MM-DD] [--last N]
//
// DIR is the folder that holds id_logs/ (default: the one Velmora beside this
// tool uses: the program folder when it takes data, else VELMORA_DATA_DIR or
// the user's data folder, as for an installed program); the date defaults to today; --last
// keeps only the N newest records of the day. A line reads
//   <verification time> <stamp> <result> 相似度 <s> 彩色活体 <c> 红外活体 <i> <name> <ID number> <live photo>
// where the stamp is the record's name in the program's journal and in the
// live photo's file name. Exit status 0, or 2 for a usage error or a day file
// that cannot be read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/records/record_query.h"
#include "app/records/record_store.h"
#include "app/shell/data_folders.h"
#include "app/shell/exe_folder.h"

namespace {

using zq::records::RecordDate;
using zq::records::VerificationRecord;

int usage() {
  std::fputs("usage: zqrecords [--folder DIR] [--date YYYY-MM-DD] [--last N]\n", stderr);
  return 2;
}

/// A card text as one printable field: control characters (a line break or a
/// terminal escape from a card) become '?'.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

bool parseDate(const char* text, RecordDate& d) {
  char tail = 0;
  if (std::sscanf(text, "%4d-%2d-%2d%c", &d.year, &d.month, &d.day, &tail) != 3) return false;
  return d.valid();
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  RecordDate date = RecordDate::of(zq::records::RecordTime::now());
  long last = -1;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--folder") == 0 && hasValue) {
      folder = argv[++i];
    } else if (std::strcmp(argv[i], "--date") == 0 && hasValue) {
      if (!parseDate(argv[++i], date)) return usage();
    } else if (std::strcmp(argv[i], "--last") == 0 && hasValue) {
      char* end = nullptr;
      last = std::strtol(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || last < 0) return usage();
    } else {
      return usage();
    }
  }

  if (folder.empty()) {
    std::string error;
    folder = zq::app::chooseDataFolders(zq::app::exeFolder(), zq::app::FolderEnv::fromProcess(), error).data;
    if (!error.empty()) std::fprintf(stderr, "zqrecords: %s\n", error.c_str());
  }
  const zq::records::RecordStore store(folder);
  std::vector<VerificationRecord> day;
  zq::records::DayScan scan;
  if (!store.readDay(date, day, &scan)) {
    std::fprintf(stderr, "zqrecords: cannot read %s\n", store.dayFile(date).c_str());
    return 2;
  }
  if (scan.skipped > 0 || scan.truncated)
    std::fprintf(stderr, "zqrecords: %s\n", zq::records::damagedRecordsMessage(scan.skipped, scan.truncated).c_str());
  const size_t first = last >= 0 && static_cast<size_t>(last) < day.size() ? day.size() - last : 0;
  for (size_t i = first; i < day.size(); ++i) {
    const auto listed = zq::records::ListedRecord::of(day[i]);
    const auto details = zq::records::detailsOf(listed);
    const auto live = store.livePicturePath(day[i].time);
    std::printf("%s %s %s 相似度 %s 彩色活体 %s 红外活体 %s %s %s %s\n", details.time.c_str(), live.stem().c_str(),
                zq::records::resultText(listed).c_str(), details.similarity.c_str(),
                details.colourLiveness.c_str(), details.infraredLiveness.c_str(), printable(details.name).c_str(),
                printable(details.idNumber).c_str(), live.c_str());
  }
  return 0;
}
