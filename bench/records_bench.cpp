// A year of verification records (365 day files of 1,000 records each):
// listing the whole year, and searching it by ID number, as the record
// browser does. Also one append, flushed to the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/records/record_query.h"
#include "platform/text/text_codec.h"

namespace {

using namespace zq::records;
namespace fs = std::filesystem;

constexpr int kDays = 365;
constexpr int kPerDay = 1000;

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
        r.setText(T::Name, zq::text::utf8ToGbk("张三丰"));
        r.setText(T::Sex, zq::text::utf8ToGbk("男"));
        char id[32];
        std::snprintf(id, sizeof id, "110101%03d%04d0000X", day, i);
        r.setText(T::IdNumber, id);
        r.setText(T::Address, zq::text::utf8ToGbk("北京市东城区景山前街4号"));
        r.time = {static_cast<std::uint16_t>(d.year), static_cast<std::uint16_t>(d.month), 0,
                  static_cast<std::uint16_t>(d.day), static_cast<std::uint16_t>(8 + i / 100),
                  static_cast<std::uint16_t>(i % 60), 0, 0};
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

void BM_SearchYearById(benchmark::State& state) {
  auto& y = year();
  RecordStore store(y.dir);
  QueryRequest q;
  q.start = y.first;
  q.end = y.last;
  q.id = "11010118205000000x";  // day 182, record 500; letter case ignored
  q.search = true;
  for (auto _ : state) {
    auto r = runQuery(store, q);
    if (r.records.size() != 1) state.SkipWithError("not found");
    benchmark::DoNotOptimize(r.records.data());
  }
}
BENCHMARK(BM_SearchYearById)->Unit(benchmark::kMillisecond)->Iterations(5);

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

BENCHMARK_MAIN();
