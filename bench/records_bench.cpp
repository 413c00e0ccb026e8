// A year of verification records (365 day files of 200 records each, a busy
// counter): listing the whole year, and searching it by the whole ID number,
// by a part of it and by a part of the name, as the record browser does; the
// listed year written as CSV. Also one append, flushed to the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/records/record_csv.h"
#include "app/records/record_query.h"
#include "app/records/ui/log_browse_dlg.h"
#include "platform/text/text_codec.h"

namespace {

using namespace zq::records;
namespace fs = std::filesystem;

constexpr int kDays = 365;
constexpr int kPerDay = 200;

// Family and given names: 40 x 25 = 1000 different names over the year.
constexpr const char* kFamily[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙", "马", "朱",
                                   "胡", "郭", "何", "高", "林", "罗", "郑", "梁", "谢", "宋", "唐", "许", "韩", "冯",
                                   "邓", "曹", "彭", "曾", "肖", "田", "董", "袁", "潘", "于", "蒋", "蔡"};
constexpr const char* kGiven[] = {"伟",   "芳",   "娜",   "秀英", "敏",   "静",   "丽",   "强",   "磊",
                                  "军",   "洋",   "勇",   "艳",   "杰",   "娟",   "涛",   "明",   "超",
                                  "秀兰", "霞",   "平",   "刚",   "桂英", "建华", "晓东"};
std::string nameOf(int n) {
  return std::string(kFamily[n % 40]) + kGiven[(n / 40) % 25];
}

struct YearOfRecords {
  fs::path dir;
  RecordDate first{2023, 1, 1}, last{2023, 1, 1};

  YearOfRecords() {
    char tmpl[] = "/tmp/zq-records-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    RecordStore store(dir);
    fs::create_directories(store.root());
    RecordDate d = first;
    std::string buf;
    for (int day = 0; day < kDays; ++day, d = d.next()) {
      last = d;
      fs::create_directories(store.dayFolder(d));
      buf.clear();
      for (int i = 0; i < kPerDay; ++i) {
        VerificationRecord r;
        using T = VerificationRecord::Text;
        r.setText(T::Name, zq::text::utf8ToGbk(nameOf(day * kPerDay + i)));
        r.setText(T::Sex, zq::text::utf8ToGbk("男"));
        char id[32];
        std::snprintf(id, sizeof id, "110101%03d%04d0000X", day, i);  // unique per record
        r.setText(T::IdNumber, id);
        r.setText(T::Address, zq::text::utf8ToGbk("北京市东城区景山前街4号"));
        r.time = {static_cast<std::uint16_t>(d.year), static_cast<std::uint16_t>(d.month), 0,
                  static_cast<std::uint16_t>(d.day), static_cast<std::uint16_t>(8 + i / 20),
                  static_cast<std::uint16_t>(i % 20 * 3), 0, 0};
        r.setVerdict(0.9f, -1.0f, -1.0f, i % 10 != 0);
        auto bytes = r.encode();
        buf.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
      std::ofstream(store.dayFile(d), std::ios::binary).write(buf.data(), static_cast<std::streamsize>(buf.size()));
    }
  }
  ~YearOfRecords() { fs::remove_all(dir); }
};

YearOfRecords& year() {
  static YearOfRecords y;
  return y;
}

void BM_ListYear(benchmark::State& state) {
  auto& y = year();
  RecordStore store(y.dir);
  QueryRequest q;
  q.start = y.first;
  q.end = y.last;
  for (auto _ : state) {
    auto r = runQuery(store, q);
    if (r.records.size() != static_cast<std::size_t>(kDays * kPerDay)) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(r.records.data());
  }
  state.counters["records"] = kDays * kPerDay;
}
BENCHMARK(BM_ListYear)->Unit(benchmark::kMillisecond)->Iterations(5);

// One search over the year; `expect` records must be found.
void searchYear(benchmark::State& state, const char* name, const char* id, std::size_t expect) {
  auto& y = year();
  RecordStore store(y.dir);
  QueryRequest q;
  q.start = y.first;
  q.end = y.last;
  q.name = name;
  q.id = id;
  q.search = true;
  for (auto _ : state) {
    auto r = runQuery(store, q);
    if (r.records.size() != expect) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(r.records.data());
  }
  state.counters["found"] = static_cast<double>(expect);
}

void BM_SearchYearById(benchmark::State& state) {
  searchYear(state, "", "11010118201500000x", 1);  // day 182, record 150; letter case ignored
}
BENCHMARK(BM_SearchYearById)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchYearByIdPart(benchmark::State& state) {
  searchYear(state, "", "1820150", 1);  // the middle of one number
}
BENCHMARK(BM_SearchYearByIdPart)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchYearByIdPartMany(benchmark::State& state) {
  searchYear(state, "", "0000X", kDays * kPerDay);  // every record: the list filled as well
}
BENCHMARK(BM_SearchYearByIdPartMany)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchYearByName(benchmark::State& state) {
  searchYear(state, "王伟", "", kDays * kPerDay / 1000);  // one name in a thousand
}
BENCHMARK(BM_SearchYearByName)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchYearByFamilyName(benchmark::State& state) {
  searchYear(state, "王", "", kDays * kPerDay / 40);  // a part: one family name in forty
}
BENCHMARK(BM_SearchYearByFamilyName)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ExportYearCsv(benchmark::State& state) {
  auto& y = year();
  RecordStore store(y.dir);
  QueryRequest q;
  q.start = y.first;
  q.end = y.last;
  const auto listed = runQuery(store, q).records;
  for (auto _ : state) {
    std::string csv = recordsCsv(listed);
    benchmark::DoNotOptimize(csv.data());
  }
  state.counters["records"] = static_cast<double>(listed.size());
}
BENCHMARK(BM_ExportYearCsv)->Unit(benchmark::kMillisecond)->Iterations(5);

// The browser itself, shown: the year listed into its table (query, list
// model reset, the view laid out and painted), then searched by a part of
// the name from its search button.
void BM_BrowserShowsYear(benchmark::State& state) {
  auto& y = year();
  CLogBrowseDlg dialog(y.dir, zq::app::Rgb{0, 162, 232});
  dialog.inform = [](const QString&) {};
  dialog.show();
  auto* start = qobject_cast<QDateEdit*>(dialog.control(CLogBrowseDlg::IDC_START));
  auto* end = qobject_cast<QDateEdit*>(dialog.control(CLogBrowseDlg::IDC_END));
  auto* list = qobject_cast<QTableView*>(dialog.control(CLogBrowseDlg::IDC_LIST));
  end->setDate(QDate(y.last.year, y.last.month, y.last.day));
  const QDate first(y.first.year, y.first.month, y.first.day);
  for (auto _ : state) {
    start->setDate(first.addDays(1));  // a small range first, outside the timing
    state.PauseTiming();
    QApplication::processEvents();
    state.ResumeTiming();
    start->setDate(first);
    list->repaint();
    if (dialog.model().rowCount() != kDays * kPerDay) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_BrowserShowsYear)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BrowserSearchesYearByName(benchmark::State& state) {
  auto& y = year();
  CLogBrowseDlg dialog(y.dir, zq::app::Rgb{0, 162, 232});
  dialog.inform = [](const QString&) {};
  dialog.show();
  qobject_cast<QDateEdit*>(dialog.control(CLogBrowseDlg::IDC_START))
      ->setDate(QDate(y.first.year, y.first.month, y.first.day));
  qobject_cast<QDateEdit*>(dialog.control(CLogBrowseDlg::IDC_END))->setDate(QDate(y.last.year, y.last.month, y.last.day));
  qobject_cast<QLineEdit*>(dialog.control(CLogBrowseDlg::IDC_NAME_SEARCH))->setText(QString::fromUtf8("王伟"));
  auto* search = qobject_cast<QPushButton*>(dialog.control(CLogBrowseDlg::IDC_SEARCH));
  auto* list = qobject_cast<QTableView*>(dialog.control(CLogBrowseDlg::IDC_LIST));
  for (auto _ : state) {
    search->click();
    list->repaint();
    if (dialog.model().rowCount() != kDays * kPerDay / 1000) state.SkipWithError("wrong count");
  }
}
BENCHMARK(BM_BrowserSearchesYearByName)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AppendFlushed(benchmark::State& state) {
  char tmpl[] = "/tmp/zq-records-append-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  RecordStore store(dir);
  VerificationRecord r;
  r.time = {2024, 3, 2, 5, 9, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(store.append(r));
  fs::remove_all(dir);
}
BENCHMARK(BM_AppendFlushed)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The browser benchmarks draw off screen unless a display is chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
