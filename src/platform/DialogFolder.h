#pragma once

#include <QString>

// Where the program's file dialogs start: the folder of the file last chosen in any of them (kept
// with QSettings, not in the preferences file), else the Documents folder when it exists, else the
// home folder. Always a folder that exists, so that no dialog takes a folder's name for a file name.
namespace DialogFolder {

QString Start();
// The path a save dialog starts with: the suggested name in the start folder.
QString StartPath(const QString &suggestedName);
// chosenFile's folder is where the next dialog starts. An empty name changes nothing.
void Remember(const QString &chosenFile);

}
