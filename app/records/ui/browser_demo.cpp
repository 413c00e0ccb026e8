// The record browser over a few days of made-up records, for looking at it
// and for screenshots. Not part of the program:
//   ninja zq_records_browser_demo
//   ./app/records/zq_records_browser_demo --program <source>/ --view list|detail|report|empty
// `--program` is the folder that holds res/ (the report form and the demo
// photos); the records go to a fresh temporary folder, removed at the end.
#include <QApplication>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/records/ui/log_browse_dlg.h"
#include "platform/text/text_codec.h"

namespace {

// A screenshot tool ends the demo with SIGTERM: the made-up records go too.
volatile std::sig_atomic_t stopRequested = 0;
// The handler only sets the flag; the Qt timer below reads it and ends the event loop.
void requestStop(int) { stopRequested = 1; }

using namespace zq::records;
namespace fs = std::filesystem;

RecordTime timeOn(const QDate& d, int hour, int minute, int second) {
  RecordTime t;
  t.year = static_cast<std::uint16_t>(d.year());
  t.month = static_cast<std::uint16_t>(d.month());
  t.day = static_cast<std::uint16_t>(d.day());
  // QDate counts Monday = 1 to Sunday = 7; modulo 7 turns Sunday into 0, as RecordTime expects.
  t.dayOfWeek = static_cast<std::uint16_t>(d.dayOfWeek() % 7);
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  t.milliseconds = 250;
  return t;
}

// Makes three days, from two days ago to today, with six records each; n runs 0..17 across all of
// them, so names, verdicts and markers vary from day to day.
void makeRecords(const fs::path& data, const fs::path& program) {
  static const char* const kNames[] = {"王秀英", "李建华", "张伟", "刘芳", "陈晓东", "杨静", "赵磊", "欧阳娜娜"};
  RecordStore store(data);
  const QImage holder = QImage(QString::fromStdString((program / "res/demo/cards/holder.jpg").string()))
                            .scaled(102, 126, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage face = QImage(QString::fromStdString((program / "res/demo/face-photo.png").string()));
  const QDate today = QDate::currentDate();
  int n = 0;
  for (int back = 2; back >= 0; --back) {
    const QDate day = today.addDays(-back);
    for (int i = 0; i < 6; ++i, ++n) {
      zq::app::IdCardInfo card;
      card.name = zq::text::utf8ToGbk(kNames[n % 8]);
      card.sex = zq::text::utf8ToGbk(n % 2 ? "女" : "男");
      card.nation = zq::text::utf8ToGbk("汉");
      // Pure ASCII digits need no GBK conversion: n = 0 gives "19700110", n = 12 gives "19820413".
      card.birthDate = "19" + std::to_string(70 + n) + "0" + std::to_string(1 + n % 9) + "1" + std::to_string(n % 9);
      card.address = zq::text::utf8ToGbk("北京市东城区景山前街4号院2号楼3单元501室");
      char id[32];
      // Eighteen characters: "110101", the birth date, 100 + n and a final digit, or X whenever n
      // is a multiple of 3; n = 0 gives "11010119700110100X", which cardPhotoPath accepts.
      std::snprintf(id, sizeof id, "110101%s%03d%c", card.birthDate.c_str(), 100 + n,
                    n % 3 ? static_cast<char>('0' + n % 10) : 'X');
      card.idNumber = id;
      card.validStart = "20150601";
      card.validEnd = n % 4 == 0 ? zq::text::utf8ToGbk("长期") : "20350601";
      card.authority = zq::text::utf8ToGbk("北京市公安局东城分局");
      VerificationRecord r;
      fillFromCard(r, card);
      r.time = timeOn(day, 9 + i, 7 * i % 60, 13 * i % 60);
      // Records n = 3, 8 and 13 fail; odd n get a colour score of -1, stored as a check that was
      // off.
      const bool passed = n % 5 != 3;
      r.setVerdict(passed ? 0.86f + 0.01f * (n % 10) : 0.31f, n % 2 ? -1.0f : 0.97f, 0.92f, passed);
      store.append(r);
      if (!holder.isNull()) {
        // The photo is saved straight to the cache path, and QImage::save does not create folders,
        // so ID_Photos is made first.
        fs::create_directories(store.root() / "ID_Photos");
        holder.save(QString::fromStdString(store.cardPhotoPath(id).string()));
      }
      if (!face.isNull()) face.save(QString::fromStdString(store.livePicturePath(r.time).string()));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  fs::path program = ".";
  std::string view = "list";
  // Options are read in pairs; unknown options and a last option without a value are ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--program") == 0) program = argv[i + 1];
    if (std::strcmp(argv[i], "--view") == 0) view = argv[i + 1];
  }
  char tmpl[] = "/tmp/zq-browser-demo-XXXXXX";
  // mkdtemp writes the folder name it chose into tmpl.
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path data = tmpl;
  makeRecords(data, program);

  std::signal(SIGTERM, requestStop);
  std::signal(SIGINT, requestStop);
  QTimer stopPoll;
  QObject::connect(&stopPoll, &QTimer::timeout, [] {
    if (stopRequested) QApplication::exit(0);
  });
  stopPoll.start(100);
  {
    CLogBrowseDlg dialog(data, zq::app::Rgb{0, 162, 232});
    dialog.setProgramFolder(program);
    // Starting two days back lists all three made-up days.
    qobject_cast<QDateEdit*>(dialog.control(CLogBrowseDlg::IDC_START))->setDate(QDate::currentDate().addDays(-2));
    auto* list = qobject_cast<QTableView*>(dialog.control(CLogBrowseDlg::IDC_LIST));
    if (view == "detail" || view == "report") list->selectRow(0);
    if (view == "empty") {
      // None of the made-up ID numbers begins with these digits; every one begins with 110101.
      qobject_cast<QLineEdit*>(dialog.control(CLogBrowseDlg::IDC_ID))->setText("3501");
      // Runs once the event loop has started.
      QTimer::singleShot(0, &dialog, [&dialog] { dialog.searchQuery(); });
    }
    if (view == "report") QTimer::singleShot(300, &dialog, [&dialog] { dialog.openSelectedReport(); });
    dialog.show();
    QApplication::exec();
  }
  // Runs whether the dialog was closed or a signal ended the loop.
  fs::remove_all(data);
  return 0;
}
