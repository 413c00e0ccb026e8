/*
 * Holds the card and live photos as QImages loaded from files and gives the live photo a black
 * placeholder when there is none; the result report is painted from whichever images are held, and
 * release() drops both.
 */
#include "app/verify/ui/cycle_pictures_qt.h"

#include <QColor>
#include <cstdio>

#include "app/records/result_report_ui.h"
#include "app/shell/ui/picture_widget.h"

namespace zq::app {
namespace {
// An empty path gives a null image without calling the loader.
QImage loadOrEmpty(const std::string& path) { return path.empty() ? QImage() : loadPictureFile(path); }
}  // namespace

void QtCyclePictures::loadCardPhoto(const std::string& path) {
  card_ = QImage();
  card_ = loadOrEmpty(path);
}

void QtCyclePictures::loadLivePhoto(const std::string& path) {
  live_ = QImage();
  live_ = loadOrEmpty(path);
}

void QtCyclePictures::livePhotoPlaceholder() {
  live_ = QImage(102, 126, QImage::Format_RGB32);
  live_.fill(Qt::black);
}

void QtCyclePictures::makeReport(const IdCardInfo& card, const records::RecordTime& t) {
  // An empty result counts as failure; it is only logged, and the cycle goes on.
  if (records::renderResultReport(folder_, card, card_, live_, t, dataFolder_).empty())
    std::fprintf(stderr, "Velmora: the result report could not be written\n");
}

void QtCyclePictures::release() {
  card_ = QImage();
  live_ = QImage();
}

}  // namespace zq::app
