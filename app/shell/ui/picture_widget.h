// Picture controls of the program's windows: the background shown at its own
// size, the camera previews (native windows the SDK draws into), and the
// photo boxes that show the empty-photo placeholder or a drawn photo file.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <string>

namespace zq::app {

/// A picture file as an image (null when unreadable), read without blocking on
/// a FIFO planted at its name and without reading more than a photo can need.
QImage loadPictureFile(const std::string& path);

class PictureBox : public QWidget {
  Q_OBJECT
 public:
  enum class Mode {
    Image,     // image centred; the rest in the colour of its top-left pixel
    RealSize,  // image at its own size from the top-left corner
    Drawn,     // a photo file drawn on white (DrawPictureFile)
    Black,     // solid black
  };

  explicit PictureBox(bool sunken, QWidget* parent = nullptr);

  /// The control's own image, centred (the classic set-image message).
  void setImage(const QImage& image);
  /// The image at its own size from the top-left corner; the control takes
  /// the image's size.
  void setRealSizeImage(const QImage& image);
  /// Draws `path` on white, stretched or fitted and centred; a file that
  /// cannot be loaded leaves the control white. The drawing is kept (and
  /// refitted when the control is resized) until the image is set again.
  void drawFile(const QString& path, bool stretch);
  void fillBlack();

  Mode mode() const { return mode_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool sunken_;
  Mode mode_ = Mode::Black;
  QImage image_;
  bool stretch_ = false;
};

/// Draws an image file into a picture control (see PictureBox::drawFile).
void DrawPictureFile(PictureBox* control, const QString& path, bool stretch);

}  // namespace zq::app
