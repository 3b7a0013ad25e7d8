// The program's pictures, drawn for this project: the logo and
// banner, the check mark of the edition box, the pages' pictures and the
// application icon. They are painted in code, so every size stays sharp and
// no picture file has to be found at run time; `hintforge --pictures DIR`
// writes them as PNG files for the installation (icon, desktop entry), each
// also at twice its size ("NAME@2x.png").
//
// Sizes are in logical pixels; a picture is painted at `ratio` device
// pixels per logical pixel (by default the highest of the screens', so it
// stays sharp at QT_SCALE_FACTOR=2 or on a high-density screen).
#pragma once

#include <QPixmap>
#include <QString>

namespace hf::app {

// The device pixels per logical pixel of the sharpest screen (at least 1).
qreal ScreenPixelRatio();

QPixmap LogoPicture(int width, int height, qreal ratio = ScreenPixelRatio());  // the start screen's logo
QPixmap BannerPicture(int width, int height,
                      qreal ratio = ScreenPixelRatio());               // the main window's top panel
QPixmap CheckMarkPicture(int size, qreal ratio = ScreenPixelRatio());  // an edition written by the update
QPixmap ResetPicture(int size, qreal ratio = ScreenPixelRatio());      // the search row's reset button
// A page's picture: a coloured plate with a symbol and a caption.
QPixmap PagePicture(const QString& caption, int width, int height, qreal ratio = ScreenPixelRatio());
QPixmap ApplicationIcon(int size, qreal ratio = ScreenPixelRatio());

// Writes the pictures as PNG files into `dir`; false when one cannot be written.
bool WritePictures(const QString& dir);

}  // namespace hf::app
