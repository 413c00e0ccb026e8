/*
 * Adapts Qt font metrics to the TextMetrics interface fitText uses, keeps the last fit in
 * TextFitter, and paints fitted lines. A fit is recomputed only when the text or a request field
 * differs from the previous call; drawFitted uses the fit's pixel size and the same metrics' line
 * spacing, so drawn lines match what was measured.
 */
#include "app/shell/ui/qt_text_metrics.h"

#include <QFontMetrics>
#include <algorithm>

namespace zq::app {

QFont QtTextMetrics::fontAt(int pixelSize) const {
  QFont f = font_;
  // A pixel size must be positive, so anything below 1 becomes 1.
  f.setPixelSize(std::max(1, pixelSize));
  return f;
}

int QtTextMetrics::advance(std::string_view utf8, int pixelSize) const {
  const QFontMetrics fm(fontAt(pixelSize));
  const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  // A heavy glyph may reach past its advance: count what is drawn.
  return std::max(fm.horizontalAdvance(s), fm.boundingRect(s).right() + 1);
}

int QtTextMetrics::lineSpacing(int pixelSize) const { return QFontMetrics(fontAt(pixelSize)).lineSpacing(); }

const FittedText& TextFitter::fit(const std::string& utf8, const FitRequest& r) {
  // request_ starts at width and height -1, so a first call with a real box cannot match and
  // always fits.
  const bool same = utf8 == text_ && r.width == request_.width && r.height == request_.height &&
                    r.preferredPixels == request_.preferredPixels && r.smallestPixels == request_.smallestPixels &&
                    r.maxLines == request_.maxLines;
  if (!same) {
    text_ = utf8;
    request_ = r;
    fitted_ = fitText(utf8, r, metrics_);
  }
  return fitted_;
}

void drawFitted(QPainter& painter, const QRect& area, const FittedText& text, const QtTextMetrics& metrics,
                Qt::Alignment horizontal, bool centreVertically) {
  if (text.lines.empty()) return;
  // save and restore keep the clip and font from leaking into the caller's later drawing.
  painter.save();
  painter.setClipRect(area);
  painter.setFont(metrics.fontAt(text.pixelSize));
  const int spacing = metrics.lineSpacing(text.pixelSize);
  const int block = spacing * static_cast<int>(text.lines.size());
  int y = area.top();
  // Half the slack goes above the block. Example: area height 40 and two lines of spacing 15 give
  // a block of 30, so y starts 5 below the top; a taller block gets a negative offset and the clip
  // cuts both ends.
  if (centreVertically) y += (area.height() - block) / 2;
  for (const std::string& line : text.lines) {
    painter.drawText(QRect(area.left(), y, area.width(), spacing), horizontal | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromStdString(line));
    y += spacing;
  }
  painter.restore();
}

}  // namespace zq::app
