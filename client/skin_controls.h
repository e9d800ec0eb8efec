// The window's drawn control kinds: TImage, a windowless picture that paints
// a PNG (stretched, at its own size or scaled down in proportion; unstretched
// ones from their "@2x" file on a screen scaled above 100 %); TPanel, a
// panel that paints its background, an optional raised bevel and a centred
// caption; TElidedLabel, a label that cuts a text too long for it with "…".
// GUI thread only; they hold no state beyond what they show.
#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace vantrel {

// The skin's text colours: captions and plain status; failures; the ring
// around the control that has the keyboard focus.
inline const QColor kCaptionGrey(136, 136, 136);
inline const QColor kFailureRed(192, 32, 32);
inline const QColor kFocusRing(150, 60, 170);

}  // namespace vantrel

class TImage : public QWidget {
  Q_OBJECT

 public:
  enum class Fit { Stretch, OwnSize, Proportional };

  TImage(QWidget* parent, const QString& picture_path, Fit fit);

  const QPixmap& Picture() const { return picture_; }
  Fit PictureFit() const { return fit_; }
  // Where the picture lands inside a control of `size`.
  QRect PictureRect(QSize size) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A press is taken by the picture, so the release and the moves of the same
  // press come back to it.
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QPixmap picture_;  // at its design size: the control's size and the stretched drawing
  QIcon sizes_;      // the picture and its "@2x" file, for unstretched drawing at the screen's scale
  Fit fit_;
};

class TPanel : public QWidget {
  Q_OBJECT

 public:
  TPanel(QWidget* parent, const QColor& colour, bool raised_bevel);

  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  // Draw the focus ring while a control inside has the focus (off at first).
  void SetShowsFocus(bool shows) { shows_focus_ = shows; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QColor colour_;
  bool raised_bevel_;
  bool shows_focus_ = false;
  QString caption_;
};

// A label showing as much of its text as fits its width, ending in "…"
// where it is cut; the tool tip holds the whole text.
class TElidedLabel : public QLabel {
  Q_OBJECT

 public:
  TElidedLabel(const QString& text, QWidget* parent);

  // Sets the text and the tool tip.
  void SetText(const QString& text);
  // The text as shown at the label's present width.
  QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
