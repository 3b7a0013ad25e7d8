// The program's pictures, drawn for this project: the logo and
// banner, the check mark of the edition box, the pages' pictures and the
// application icon. They are painted in code, so every size stays sharp and
// no picture file has to be found at run time; `hintforge --pictures DIR`
// writes them as PNG files for the installation (icon, desktop entry).
#pragma once

#include <QPixmap>
#include <QString>

namespace hf::app {

QPixmap LogoPicture(int width, int height);    // the start screen's logo
QPixmap BannerPicture(int width, int height);  // the main window's top panel
QPixmap CheckMarkPicture(int size);            // an edition written by the update
QPixmap ResetPicture(int size);                // the search row's reset button
// A page's picture: a coloured plate with a symbol and a caption.
QPixmap PagePicture(const QString& caption, int width, int height);
QPixmap ApplicationIcon(int size);

// Writes the pictures as PNG files into `dir`; false when one cannot be written.
bool WritePictures(const QString& dir);

}  // namespace hf::app
