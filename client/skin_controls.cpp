// TImage, TPanel and TElidedLabel (see skin_controls.h).
#include "client/skin_controls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// The focus ring, inside the control's edge.
void DrawFocusRing(QPainter& painter, const QRect& around, int radius) {
  // Full opacity is restored so a dimmed, disabled control still gets a solid ring.
  painter.setOpacity(1);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(vantrel::kFocusRing, 2));
  painter.setBrush(Qt::NoBrush);
  // Inset by one pixel so the 2-pixel pen lies wholly inside the area.
  painter.drawRoundedRect(QRectF(around).adjusted(1, 1, -1, -1), radius, radius);
}

bool HoldsFocus(const QWidget* control) {
  const QWidget* focus = QApplication::focusWidget();
  // The control itself or any of its descendants counts as holding the focus.
  return focus && (focus == control || control->isAncestorOf(focus));
}

}  // namespace

TImage::TImage(QWidget* parent, const QString& picture_path, Fit fit)
    : QWidget(parent), picture_(picture_path), sizes_(picture_path), fit_(fit) {}

// Always anchored at the top-left corner. Proportional only shrinks a picture: 200×100 in a
// 100×100 control becomes 100×50, and a smaller picture keeps its own size.
QRect TImage::PictureRect(QSize size) const {
  switch (fit_) {
    case Fit::Stretch:
      return QRect(QPoint(0, 0), size);
    case Fit::OwnSize:
      return QRect(QPoint(0, 0), picture_.deviceIndependentSize().toSize());
    case Fit::Proportional: {
      const QSize own = picture_.deviceIndependentSize().toSize();
      const bool fits = own.width() <= size.width() && own.height() <= size.height();
      return QRect(QPoint(0, 0), fits ? own : own.scaled(size, Qt::KeepAspectRatio));
    }
  }
  return {};
}

void TImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // A disabled picture takes no pointer events; it is shown dimmed so the
  // user can tell.
  if (!isEnabled()) painter.setOpacity(0.45);
  const QRect picture = PictureRect(size());
  // The frame pieces are drawn at twice their size already and stretch.
  painter.drawPixmap(picture, fit_ == Fit::Stretch ? picture_ : sizes_.pixmap(picture.size(), devicePixelRatioF()));
  // The ring is clipped to the widget, and a radius of half the height rounds its ends fully.
  if (hasFocus()) DrawFocusRing(painter, picture.intersected(rect()), picture.height() / 2);
}

// Accepting the press keeps it from reaching the parent.
void TImage::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TImage::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

TPanel::TPanel(QWidget* parent, const QColor& colour, bool raised_bevel)
    : QWidget(parent), colour_(colour), raised_bevel_(raised_bevel) {}

void TPanel::SetCaption(const QString& caption) {
  // An unchanged caption causes no repaint.
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = rect();
  painter.fillRect(area, colour_);
  // White on the top and left edges and grey on the bottom and right edges make the panel look
  // raised.
  if (raised_bevel_) {
    painter.setPen(QColor(Qt::white));
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(QColor(160, 160, 160));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
  }
  if (!caption_.isEmpty()) {
    // The caption's colour comes from the palette, so callers change it through the palette.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, caption_);
  }
  // The ring is drawn only after SetShowsFocus(true), and only while the focus lies in this panel
  // or a child.
  if (shows_focus_ && HoldsFocus(this)) DrawFocusRing(painter, area, 3);
}

void TPanel::mousePressEvent(QMouseEvent* event) { event->accept(); }

TElidedLabel::TElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) { SetText(text); }

void TElidedLabel::SetText(const QString& text) {
  setText(text);
  // The tool tip always carries the whole text, even when the shown text is cut.
  setToolTip(text);
}

QString TElidedLabel::ShownText() const {
  // Elides to the contents width and is computed fresh on each call, so it follows resizes. text()
  // keeps the whole string.
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The elided text is drawn with the label's own alignment, palette and enabled state, in place
  // of QLabel's painting.
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), ShownText(),
                        foregroundRole());
}
