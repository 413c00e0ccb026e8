/*
 * Shows one report image scaled to fit a resizable dialog, with buttons to save it as JPEG or PNG
 * or to print it. The constructor builds the layout and sizes the window from the screen and the
 * image. Saving and printing reach the operator only through the askSavePath, askPrinter and
 * inform callbacks, so each path also runs without real dialogs.
 */
#include "app/records/ui/report_viewer.h"

#include <QBuffer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QVBoxLayout>
#include <system_error>

#include "app/records/record_query.h"
#include "app/shell/ui/colour_button_widget.h"
#include "platform/fs/safe_file.h"

namespace zq::records {
namespace {

// The picture fitted into the widget, aspect kept, centred.
class FittedPicture : public QWidget {
 public:
  // Keeps a reference to the image, not a copy, so the image must outlive this widget; the dialog
  // passes its own report_.
  FittedPicture(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
    setMinimumSize(200, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (image_.isNull()) return;
    // This is the largest size with the image's proportions inside the widget: a 400x300 image in
    // a 1000x500 widget becomes 666x500 and is drawn 167 pixels from the left.
    const QSize size = image_.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, image_);
  }

 private:
  const QImage& image_;
};

// "a.PNG" stays as it is, "report" becomes "report.jpg" and "a.bmp" becomes "a.bmp.jpg"; the
// suffix test ignores case.
QString withSuffix(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "jpg" || suffix == "jpeg" || suffix == "png") return path;
  return path + ".jpg";
}

}  // namespace

ReportViewer::ReportViewer(QImage report, QString suggestedName, app::Rgb background, QWidget* parent)
    : QDialog(parent), report_(std::move(report)), suggestedName_(std::move(suggestedName)) {
  setWindowTitle(QString::fromUtf8(kReportCaption));
  QPalette pal = palette();
  pal.setColor(QPalette::Window, app::toQColor(background));
  setPalette(pal);
  setAutoFillBackground(true);

  // These defaults use real Qt dialogs; tests may replace the members after construction, since
  // save, print and saveAs only call through them.
  askSavePath = [this](const QString& suggested) {
    return QFileDialog::getSaveFileName(this, "保存结果报告", QDir::home().filePath(suggested),
                                        "JPEG 图片 (*.jpg *.jpeg);;PNG 图片 (*.png)");
  };
  askPrinter = [this](QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle("打印结果报告");
    return dialog.exec() == QDialog::Accepted;
  };
  inform = [this](const QString& text) {
    QMessageBox::information(this, QString::fromUtf8(kReportCaption), text, QMessageBox::Ok);
  };

  auto* picture = new FittedPicture(report_, this);
  const auto button = [this](const char* text) {
    auto* b = new app::CClrButton(QString::fromUtf8(text), this);
    b->setAutoDefault(false);
    b->setMinimumSize(96, 30);
    return b;
  };
  auto* saveButton = button("保存");
  auto* printButton = button("打印");
  auto* closeButton = button("关闭");
  saveButton->setObjectName("save");
  printButton->setObjectName("print");
  closeButton->setObjectName("close");
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  connect(printButton, &QPushButton::clicked, this, [this] { print(); });
  connect(closeButton, &QPushButton::clicked, this, [this] { accept(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(saveButton);
  buttons->addWidget(printButton);
  buttons->addWidget(closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(picture, 1);
  layout->addLayout(buttons);

  // As large as the screen comfortably allows, at the picture's proportions
  // (the buttons' row and the margins added).
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  // Worked example: an available area of 1920x1080 gives room 1728x972. Less the chrome, that is
  // 1704x900, into which a 1000x1400 report scales to 642x900, so the window becomes 666x972. The
  // 480x360 floor only matters for tiny reports or screens.
  const QSize room = screen != nullptr ? screen->availableGeometry().size() * 0.9 : QSize(960, 760);
  const QSize chrome(24, 72);
  const QSize fitted = report_.isNull() ? QSize(640, 480) : report_.size().scaled(room - chrome, Qt::KeepAspectRatio);
  resize((fitted + chrome).expandedTo(QSize(480, 360)));
}

bool ReportViewer::saveAs(const QString& chosen) {
  const QString path = withSuffix(chosen);
  const bool png = QFileInfo(path).suffix().toLower() == "png";
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  std::error_code ec;
  bool saved = false;
  // The image is encoded into a memory buffer first, so a failed encode never touches the file.
  // JPEG uses quality 92 and PNG the library's default (-1).
  if (report_.save(&buffer, png ? "PNG" : "JPEG", png ? -1 : 92)) {
    const QFileInfo info(path);
    zq::fs::UniqueFd dir = zq::fs::openTrustedDir(info.absolutePath().toStdString(), false, 0, ec);
    saved = dir && zq::fs::replaceFile(dir.get(), info.fileName().toStdString(),
                                       std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                       zq::fs::kPrivateFileMode, ec);
  }
  if (saved) return true;
  // Encoding can fail without setting ec, and so can the file calls. The generic I/O error makes
  // sure the message always carries a reason.
  if (!ec) ec = std::make_error_code(std::errc::io_error);
  inform(QString::asprintf(kReportSaveFailedFormat, ec.message().c_str()));
  return false;
}

void ReportViewer::save() {
  const QString path = askSavePath(suggestedName_);
  if (!path.isEmpty()) saveAs(path);
}

void ReportViewer::print() {
  QPrinter printer(QPrinter::HighResolution);
  // An image wider than tall prints landscape, and a square or taller one prints portrait. This is
  // set before askPrinter, so the dialog starts from it.
  printer.setPageOrientation(report_.width() > report_.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setDocName(suggestedName_);
  if (!askPrinter(printer)) return;
  if (!printOn(printer)) inform(QString::fromUtf8(kReportPrintFailed));
}

bool ReportViewer::printOn(QPrinter& printer) const {
  QPainter p;
  if (!p.begin(&printer)) return false;
  const QRect page = p.viewport();
  const QSize size = report_.size().scaled(page.size(), Qt::KeepAspectRatio);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The image is fitted within the page viewport and centred horizontally, but it sits at the
  // page's top rather than centred vertically.
  p.drawImage(QRect(QPoint(page.x() + (page.width() - size.width()) / 2, page.y()), size), report_);
  // The result of end() is returned, so a failure while finishing the job is reported like a
  // failure to start.
  return p.end();
}

}  // namespace zq::records
