// zqrecords: the stored verifications of a day, one line each, for a terminal
// or a script (the record browser shows the same records in the program).
// The help text below gives the options, the line format and the exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/records/record_query.h"
#include "app/records/record_store.h"
#include "app/shell/data_folders.h"
#include "app/shell/exe_folder.h"
#include "cli.h"

namespace {

namespace fs = std::filesystem;
using zq::records::RecordDate;
using zq::records::VerificationRecord;

constexpr char kHelp[] =
    "usage: zqrecords [--folder DIR] [--date YYYY-MM-DD] [--last N]\n"
    "Lists the verifications Velmora stored on a day, one line each:\n"
    "  <time> <stamp> <result> 相似度 <s> 彩色活体 <c> 红外活体 <i> <name> <ID number> <live photo>\n"
    "where the stamp names the record in the program's journal and its live photo.\n"
    "\n"
    "  --folder DIR       the data folder that holds id_logs/ (default: the one\n"
    "                     Velmora uses, see below)\n"
    "  --date YYYY-MM-DD  the day (default today)\n"
    "  --last N           only the N newest records of the day\n"
    "  -h, --help         this text\n"
    "\n"
    "Environment (the default folder, chosen as Velmora chooses it):\n"
    "  VELMORA_DATA_DIR   the data folder, when set\n"
    "  XDG_DATA_HOME      else, for a read-only program folder, XDG_DATA_HOME/velmora\n"
    "  HOME               (~/.local/share/velmora); a writable program folder keeps\n"
    "                     id_logs beside the program\n"
    "\n"
    "Exit status: 0 listed (a day without records says so on standard error),\n"
    "1 --folder is no data folder (no id_logs in it) or the day cannot be read,\n"
    "2 bad arguments.\n";

/// A card text as one printable field: control characters (a line break or a
/// terminal escape from a card) become '?'.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

RecordDate parseDate(const char* text) {
  RecordDate d;
  char tail = 0;
  if (std::strlen(text) != 10 || std::sscanf(text, "%4d-%2d-%2d%c", &d.year, &d.month, &d.day, &tail) != 3 ||
      !d.valid())
    zq_cli_fail("--date wants a day as YYYY-MM-DD, not \"%s\"", text);
  return d;
}

/// The folder Velmora keeps id_logs in, run from this tool's folder (it is
/// staged and installed beside the program).
std::string defaultFolder() {
  std::string error;
  return zq::app::chooseDataFolders(zq::app::exeFolder(), zq::app::FolderEnv::fromProcess(), error).data;
}

}  // namespace

int main(int argc, char** argv) {
  static const option options[] = {{"folder", required_argument, nullptr, 'f'},
                                   {"date", required_argument, nullptr, 'd'},
                                   {"last", required_argument, nullptr, 'n'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  zq_cli_setup("zqrecords", kHelp);
  std::string folder;
  RecordDate date = RecordDate::of(zq::records::RecordTime::now());
  long last = -1;
  for (int c; (c = zq_cli_next(argc, argv, "h", options)) != -1;) {
    switch (c) {
      case 'f': folder = optarg; break;
      case 'd': date = parseDate(optarg); break;
      case 'n': last = zq_cli_long(optarg, 0, 1000000000L); break;
    }
  }
  if (optind < argc) zq_cli_fail("unexpected argument \"%s\"", argv[optind]);
  const bool folderGiven = !folder.empty();
  if (!folderGiven) folder = defaultFolder();

  const zq::records::RecordStore store(folder);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "zqrecords: %s: no such folder\n", folder.c_str());
    return 1;
  }
  if (!fs::is_directory(store.root(), ec) && !folderGiven) {
    std::fprintf(stderr, "zqrecords: no records yet: %s has no id_logs folder\n", folder.c_str());
    return 0;
  }
  if (!fs::is_directory(store.root(), ec)) {
    std::fprintf(stderr, "zqrecords: %s holds no records: it has no id_logs folder (the folder Velmora keeps "
                 "config.ini and id_logs in)\n", folder.c_str());
    return 1;
  }
  std::vector<VerificationRecord> day;
  zq::records::DayScan scan;
  if (!store.readDay(date, day, &scan)) {
    std::fprintf(stderr, "zqrecords: cannot read %s\n", store.dayFile(date).c_str());
    return 1;
  }
  if (scan.skipped > 0 || scan.truncated)
    std::fprintf(stderr, "zqrecords: %s\n", zq::records::damagedRecordsMessage(scan.skipped, scan.truncated).c_str());
  if (day.empty()) {
    std::fprintf(stderr, "zqrecords: no records on %04d-%02d-%02d in %s\n", date.year, date.month, date.day,
                 store.root().c_str());
    return 0;
  }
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
