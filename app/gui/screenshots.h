// Renders every page and dialog of the program in both languages to PNG files (the option
// "--screenshots DIR"). Questions are answered by a script, so nothing waits for a user.
#pragma once

#include <QString>
#include <QStringList>

namespace tv {

class QtView;

// The written file names (empty when the folder can't be made or a file can't be written).
QStringList WriteScreenshots(const QString& folder, QtView& view);

}  // namespace tv
