// The program icon (large 32 x 32 and small 16 x 16), drawn in code, and the logo picture.
#pragma once

#include <QIcon>
#include <QImage>

namespace tv {

class ToolApp;

QIcon ProgramIcon();

// The OEM.BMP logo of the application object as a 190 x 102 picture; a null image when none is loaded.
QImage LogoImage(const ToolApp& app);

}  // namespace tv
