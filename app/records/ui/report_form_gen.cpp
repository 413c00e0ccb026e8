// Draws the printed form res/IDCARD_Result.jpg that result reports are filled
// into. Not part of the program; rebuild the form with
//   ninja zq_report_form_gen && QT_QPA_PLATFORM=offscreen ./zq_report_form_gen res/IDCARD_Result.jpg
// The field positions must stay those of reportTexts() / reportPictures().
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "app/records/result_report_ui.h"

namespace {

// Every text on the form uses the report's small font at the given pixel size, optionally bold.
QFont formFont(int px, bool bold = false) {
  QFont f = zq::records::reportFont(zq::records::ReportFont::Small);
  f.setPixelSize(px);
  f.setBold(bold);
  return f;
}

// Text right-aligned so that it ends at `right`, top at `top`.
void labelEndingAt(QPainter& p, int right, int top, int px, const QString& s) {
  p.setFont(formFont(px));
  // The box is 400 pixels wide and ends at `right`, twice the font's height tall, so e.g. right
  // 280 spans x -120 to 280.
  p.drawText(QRect(right - 400, top, 400, px * 2), Qt::AlignRight | Qt::AlignTop, s);
}
void labelAt(QPainter& p, int left, int top, int px, const QString& s, bool bold = false) {
  p.setFont(formFont(px, bold));
  // A 1000-pixel box from `left`, aligned left and top.
  p.drawText(QRect(left, top, 1000, px * 2), Qt::AlignLeft | Qt::AlignTop, s);
}

void section(QPainter& p, int top, const QString& title) {
  // Each section is a 10 x 34 accent bar at x 110, a bold 26-pixel title at x 132, and a
  // translucent rule 44 pixels below `top`, running to x 1644.
  const QColor accent(0, 162, 232);
  p.fillRect(QRect(110, top, 10, 34), accent);
  p.setPen(QColor(30, 40, 60));
  labelAt(p, 132, top + 2, 26, title, true);
  p.setPen(QPen(QColor(0, 162, 232, 120), 2));
  p.drawLine(110, top + 44, 1644, top + 44);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The output path comes from the first argument, otherwise the default name in the current
  // folder.
  const QString out = argc > 1 ? argv[1] : "IDCARD_Result.jpg";
  QImage form(1754, 1300, QImage::Format_RGB32);
  form.fill(QColor(255, 255, 255));
  QPainter p(&form);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor ink(40, 48, 64), rule(170, 180, 195);

  // Frame and title.
  p.setPen(QPen(ink, 3));
  // Draws a 3-pixel outer frame, a 1-pixel inner one 10 pixels inside it, and a tinted band 240
  // pixels tall for the title.
  p.drawRect(60, 40, 1634, 1200);
  p.setPen(QPen(ink, 1));
  p.drawRect(70, 50, 1614, 1180);
  p.fillRect(QRect(71, 51, 1613, 240), QColor(235, 246, 253));
  p.setPen(ink);
  p.setFont(formFont(56, true));
  p.drawText(QRect(70, 110, 1614, 80), Qt::AlignHCenter | Qt::AlignVCenter, "人证核验结果报告");
  p.setFont(formFont(20));
  p.setPen(QColor(90, 100, 120));
  p.drawText(QRect(70, 200, 1614, 34), Qt::AlignHCenter | Qt::AlignVCenter,
             "居民身份证持证人与现场人像比对记录");

  // Verification: name, number, time, and the verdict stamp.
  section(p, 330, "核验信息");
  p.setPen(ink);
  // Each label ends just left of its dotted line: the name label at 280 with its line from 289,
  // the other two at 340 with lines from 350, all running to 877.
  labelEndingAt(p, 280, 402, 30, "姓名：");
  labelEndingAt(p, 340, 449, 30, "身份证号：");
  labelEndingAt(p, 340, 498, 30, "核验时间：");
  p.setPen(QPen(rule, 1, Qt::DotLine));
  p.drawLine(289, 438, 877, 438);
  p.drawLine(350, 485, 877, 485);
  p.drawLine(350, 534, 877, 534);
  p.setPen(QPen(QColor(210, 40, 40), 5));
  p.setBrush(Qt::NoBrush);
  // The red rounded stamp frame holds the verdict text and the line beneath it.
  p.drawRoundedRect(QRect(1180, 392, 360, 150), 18, 18);
  p.setPen(QColor(210, 40, 40));
  p.setFont(formFont(54, true));
  p.drawText(QRect(1180, 400, 360, 84), Qt::AlignCenter, "核验通过");
  p.setFont(formFont(24));
  p.drawText(QRect(1180, 482, 360, 44), Qt::AlignCenter, "人证一致");

  // The card, front and back, framed where its fields are filled in.
  section(p, 550, "证件信息");
  p.setPen(QPen(ink, 2));
  p.setBrush(QColor(248, 251, 254));
  // The card's front and back are two 430 x 240 boxes; the brush is cleared right after, so later
  // shapes stay unfilled.
  p.drawRoundedRect(QRect(190, 612, 430, 240), 16, 16);
  p.drawRoundedRect(QRect(700, 612, 430, 240), 16, 16);
  p.setBrush(Qt::NoBrush);
  p.setPen(QColor(60, 110, 160));
  labelAt(p, 210, 637, 13, "姓　名");
  labelAt(p, 210, 668, 13, "性　别");
  labelAt(p, 320, 668, 13, "民族");
  labelAt(p, 210, 696, 13, "出　生");
  labelAt(p, 335, 696, 13, "年");
  labelAt(p, 380, 696, 13, "月");
  labelAt(p, 420, 696, 13, "日");
  labelAt(p, 210, 732, 13, "住　址");
  labelAt(p, 210, 806, 13, "公民身份号码");
  p.setPen(QPen(rule, 1));
  // The photo frame on the card's front.
  p.drawRect(466, 626, 132, 163);
  p.setPen(ink);
  p.setFont(formFont(22, true));
  p.drawText(QRect(700, 640, 430, 40), Qt::AlignHCenter | Qt::AlignVCenter, "中华人民共和国");
  p.setFont(formFont(30, true));
  p.drawText(QRect(700, 684, 430, 50), Qt::AlignHCenter | Qt::AlignVCenter, "居 民 身 份 证");
  p.setPen(QColor(60, 110, 160));
  labelAt(p, 730, 776, 13, "签发机关");
  labelAt(p, 730, 807, 13, "有效期限");

  // The two photos side by side.
  section(p, 900, "人像比对");
  p.setPen(QPen(ink, 2));
  // Two 169 x 207 photo frames 454 pixels apart, with captions 6 pixels below them.
  p.drawRect(365, 969, 169, 207);
  p.drawRect(819, 969, 169, 207);
  p.setPen(ink);
  p.setFont(formFont(20));
  p.drawText(QRect(365, 1182, 169, 30), Qt::AlignCenter, "身份证照片");
  p.drawText(QRect(819, 1182, 169, 30), Qt::AlignCenter, "现场照片");

  // Signature block.
  p.setFont(formFont(22));
  labelAt(p, 1180, 1030, 22, "核验人签字：");
  labelAt(p, 1180, 1110, 22, "日　　期：");
  p.setPen(QPen(ink, 1));
  // Signature lines run from 1320 to 1600, 28 pixels below the top of each label.
  p.drawLine(1320, 1058, 1600, 1058);
  p.drawLine(1320, 1138, 1600, 1138);
  p.setPen(QColor(130, 140, 155));
  p.setFont(formFont(16));
  p.drawText(QRect(70, 1256, 1614, 30), Qt::AlignHCenter | Qt::AlignVCenter,
             "本报告由 Velmora 人证核验系统自动生成");
  // Painting is ended before the save; the exit code is 0 only when the JPEG at quality 92 was
  // written.
  p.end();
  return form.save(out, "JPEG", 92) ? 0 : 1;
}
