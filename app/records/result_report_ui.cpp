/*
 * Paints the report layout onto the form with Qt and saves or reloads the result.
 * renderResultReport loads the template, paints it with paintReport, encodes JPEG in memory and
 * writes it below id_logs/ID_Result through the store, returning an empty path on any failure.
 * reportOfRecord serves the browser: a failed record gets only a message; a passed one gets its
 * saved report at reportPath or, when that cannot be loaded, a report drawn again from the record
 * read in full, the cached card photo and the live picture.
 */
#include "app/records/result_report_ui.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <cmath>

#include "app/shell/ui/picture_widget.h"

namespace zq::records {
namespace {

// The form asks for a heavy-stroked sans ("黑体"); any installed CJK sans
// that covers simplified Chinese serves, tried in this order.
const QStringList& cjkSansFamilies() {
  // Built once on first use and shared by every font made afterwards.
  static const QStringList families{"SimHei",           "黑体",           "Noto Sans CJK SC",
                                    "Source Han Sans SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
                                    "Droid Sans Fallback"};
  return families;
}

QRect toQRect(const PixelRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

}  // namespace

QFont reportFont(ReportFont which) {
  QFont f;
  f.setFamilies(cjkSansFamilies());
  f.setStyleHint(QFont::SansSerif);
  f.setWeight(QFont::Normal);
  switch (which) {
    case ReportFont::Large:
      f.setPixelSize(30);  // character height, as a point size converts at 96 dpi
      break;
    case ReportFont::Small:
      f.setPixelSize(13);
      break;
    case ReportFont::Number: {
      // A cell height (ascent + descent) of 20 and an average width of 12:
      // scale from a probe size, then stretch to the width.
      f.setPixelSize(20);
      QFontMetrics probe(f);
      // Scales the probe's line height to 20: a height of 23 at pixel size 20 gives lround(400 /
      // 23) = 17. A zero height keeps size 20, and the size never drops below 1.
      if (probe.height() > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(20.0 * 20 / probe.height()))));
      QFontMetrics sized(f);
      if (sized.averageCharWidth() > 0)
        f.setStretch(std::clamp(static_cast<int>(std::lround(100.0 * 12 / sized.averageCharWidth())), 1, 4000));
      break;
    }
  }
  return f;
}

QImage paintReport(const QImage& form, const std::vector<ReportText>& texts,
                   const std::vector<ReportPlacement>& pictures, const QImage& cardPhoto, const QImage& livePhoto) {
  // The painter works on this converted page; since QImage shares data until it is written, `form`
  // is left as it was.
  QImage page = form.convertToFormat(QImage::Format_RGB32);
  QPainter p(&page);
  p.setPen(Qt::black);
  p.setBackgroundMode(Qt::TransparentMode);
  for (const auto& t : texts) {
    p.setFont(reportFont(t.font));
    int flags = Qt::AlignLeft | Qt::AlignTop | (t.wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    // Clipped to its rectangle: a long address is cut at the bottom.
    p.drawText(toQRect(t.rect), flags, QString::fromStdString(t.utf8));
  }
  // Smoothing is turned off only after the texts are drawn, so just the photo stretches are
  // unsmoothed.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (const auto& pic : pictures) {
    const QImage& img = pic.picture == ReportPicture::CardPhoto ? cardPhoto : livePhoto;
    // A photo that could not be loaded is skipped, leaving that area of the form as printed.
    if (img.isNull()) continue;
    // A source of zero width means the whole picture.
    QRect source = pic.source.width() > 0 ? toQRect(pic.source) : img.rect();
    p.drawImage(toQRect(pic.target), img, source);
  }
  // Painting is ended before the page is returned, so every drawing step is in it.
  p.end();
  return page;
}

std::filesystem::path renderResultReport(const std::filesystem::path& appFolder, const app::IdCardInfo& card,
                                         const QImage& cardPhoto, const QImage& livePhoto, const RecordTime& t,
                                         const std::filesystem::path& dataFolder) {
  QImage form(QString::fromStdString((appFolder / "res" / "IDCARD_Result.jpg").string()));
  if (form.isNull()) return {};
  QImage page = paintReport(form, reportTexts(card, t), reportPictures(), cardPhoto, livePhoto);

  // The store only gives the folder and name; writeFileBelow gets just the file name below
  // ID_Result, so the path from reportPath is not opened directly.
  RecordStore store(dataFolder.empty() ? appFolder : dataFolder);
  QByteArray jpeg;
  QBuffer buf(&jpeg);
  buf.open(QIODevice::WriteOnly);
  if (!page.save(&buf, "JPEG")) return {};
  std::filesystem::path out = reportPath(store, card.name, card.idNumber, t);
  const std::string_view bytes(jpeg.constData(), static_cast<std::size_t>(jpeg.size()));
  if (!store.writeFileBelow("ID_Result", out.filename().string(), bytes)) return {};
  return out;
}

RecordReport reportOfRecord(const RecordStore& store, const std::filesystem::path& programFolder,
                            const ListedRecord& r) {
  using T = VerificationRecord::Text;
  RecordReport out;
  // Only result 1 counts as passed; any other value has no report.
  if (r.result != 1) {
    out.problem = kFailedHasNoReport;
    return out;
  }
  const std::string_view id = r.text(T::IdNumber);
  // The name is taken from the record's text slots, which hold the texts as cut to fit them.
  const std::filesystem::path saved = reportPath(store, r.text(T::Name), id, r.time);
  out.fileName = saved.filename();
  out.picture = app::loadPictureFile(saved.string());
  if (!out.picture.isNull()) {
    out.saved = true;
    return out;
  }
  VerificationRecord full;
  // The report is redrawn from the record read again in full, not from the listed record.
  if (!store.findRecord(r.time, id, full)) {
    out.problem = kRecordGoneMessage;
    return out;
  }
  const QImage form = app::loadPictureFile((programFolder / "res" / "IDCARD_Result.jpg").string());
  if (form.isNull()) {
    out.problem = kReportFormMissing;
    return out;
  }
  const std::filesystem::path cardPath = store.cardPhotoPath(id);
  // A malformed ID number gives an empty path and a null photo, which paintReport skips.
  const QImage card = cardPath.empty() ? QImage() : app::loadPictureFile(cardPath.string());
  const QImage live = app::loadPictureFile(store.livePicturePath(r.time).string());
  out.picture = paintReport(form, reportTexts(cardOf(full), r.time), reportPictures(), card, live);
  return out;
}

}  // namespace zq::records
