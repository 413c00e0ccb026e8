/*
 * A widget that paints one of four modes over its whole rectangle, chosen by the last setter
 * called. Each setter stores the mode and image and asks for a repaint; paintEvent does all
 * drawing. Picture files are read through readRegularFile with a size cap before decoding.
 */
#include "app/shell/ui/picture_widget.h"

#include <vector>

#include "platform/fs/safe_file.h"

#include <QPainter>

#include "app/shell/layout.h"

namespace zq::app {

PictureBox::PictureBox(bool sunken, QWidget* parent) : QWidget(parent), sunken_(sunken) {
  // Every mode fills the whole rectangle, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage loadPictureFile(const std::string& path) {
  std::vector<std::byte> bytes;
  std::error_code ec;
  // The cap is 32u << 20, that is 33554432 bytes; on a false return the image is null, which every
  // mode handles.
  if (!fs::readRegularFile(path, 32u << 20, bytes, ec)) return {};
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

void PictureBox::setImage(const QImage& image) {
  mode_ = Mode::Image;
  image_ = image;
  update();
}

void PictureBox::setRealSizeImage(const QImage& image) {
  mode_ = Mode::RealSize;
  image_ = image;
  // A null image keeps the widget's current size.
  if (!image.isNull()) resize(image.size());
  update();
}

void PictureBox::drawFile(const QString& path, bool stretch) {
  mode_ = Mode::Drawn;
  image_ = loadPictureFile(path.toStdString());
  stretch_ = stretch;
  update();
}

void PictureBox::fillBlack() {
  mode_ = Mode::Black;
  image_ = QImage();
  update();
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect all = rect();
  switch (mode_) {
    case Mode::Black:
      painter.fillRect(all, Qt::black);
      break;
    case Mode::RealSize:
      painter.fillRect(all, palette().color(QPalette::Window));
      if (!image_.isNull()) painter.drawImage(QPoint(0, 0), image_);
      break;
    case Mode::Image: {
      // The margins take the top-left pixel's colour so they blend with the image's edge. Example:
      // a 102 x 126 image in a 200 x 150 box is drawn at (49, 12); a larger image gets negative
      // offsets and is cropped evenly.
      const QColor fill = image_.isNull() ? QColor(Qt::black) : image_.pixelColor(0, 0);
      painter.fillRect(all, fill);
      if (!image_.isNull())
        painter.drawImage(QPoint((width() - image_.width()) / 2, (height() - image_.height()) / 2),
                          image_);
      break;
    }
    case Mode::Drawn: {
      painter.fillRect(all, Qt::white);
      if (image_.isNull()) break;
      // fitPicture is called at each paint with the current size, so a resize refits the photo.
      const Placement p = fitPicture(width(), height(), image_.width(), image_.height(), stretch_);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(QRect(p.x, p.y, p.width, p.height), image_);
      break;
    }
  }
  // The drawn mode never gets the sunken edge.
  if (sunken_ && mode_ != Mode::Drawn) {
    // A sunken edge: shadow on the top and left, light on the bottom and right.
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(QColor(255, 255, 255));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
  }
}

void DrawPictureFile(PictureBox* control, const QString& path, bool stretch) {
  if (control != nullptr) control->drawFile(path, stretch);
}

}  // namespace zq::app
