// The skin on a screen scaled 200 %: the pictures shown at their own size come
// from their "@2x" files, so they are as sharp as the screen, not the design
// size blown up. Offscreen screen with device pixel ratio 2.
#include <QImage>
#include <QPainter>

#include "tests/window/form_fixture.h"

namespace {

using windowtest::FormTest;

// Sum over the control's device pixels of the colour difference between the
// window as drawn and the window drawn without the control with `art` laid over.
int64_t DifferenceFromArt(TVantrelForm& form, TImage* control, const QImage& art) {
  const qreal ratio = form.devicePixelRatioF();
  const QRect device(control->mapTo(&form, QPoint(0, 0)) * ratio, control->size() * ratio);
  const QImage shown = form.grab().toImage().convertToFormat(QImage::Format_ARGB32).copy(device);
  control->hide();
  QImage expected = form.grab().toImage().convertToFormat(QImage::Format_ARGB32).copy(device);
  control->show();
  expected.setDevicePixelRatio(1);
  {
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!control->isEnabled()) painter.setOpacity(0.45);  // as a disabled picture is shown
    painter.drawImage(QRect(QPoint(0, 0), art.size().scaled(device.size(), Qt::KeepAspectRatio)), art);
  }
  int64_t difference = 0;
  for (int y = 0; y < device.height(); ++y) {
    for (int x = 0; x < device.width(); ++x) {
      const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
      difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  }
  return difference;
}

TEST_F(FormTest, PicturesAtTheirOwnSizeComeFromTheirDoubleSizeFiles) {
  ASSERT_EQ(form->devicePixelRatioF(), 2);
  ShowActive();
  for (TImage* control : {form->logoImg, form->CloseImg, form->MinimizeImg, form->MaximizeImg, form->ConnectBtn}) {
    const QString name = ":/skin/" + control->objectName();
    const QImage sharp(name + "@2x.png");
    const QImage design(name + ".png");
    ASSERT_EQ(sharp.size(), design.size() * 2) << name.toStdString();
    const int64_t from_sharp = DifferenceFromArt(*form, control, sharp);
    const int64_t from_design = DifferenceFromArt(*form, control, design.scaled(sharp.size()));
    const int pixels = sharp.width() * sharp.height();
    EXPECT_LE(from_sharp, pixels) << name.toStdString() << " differs from its @2x picture";
    EXPECT_GT(from_design, 4 * from_sharp + pixels) << name.toStdString() << " looks like its design size blown up";
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VANTREL_TESTS_DIR "window/screen-1920x1080-2x.json");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
