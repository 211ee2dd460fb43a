/*
 * Keeps the folder of the last chosen file in the settings and picks the folder the next dialog
 * opens in. Remember writes the key that Start reads, and StartPath builds on Start. The stored
 * folder is checked at each read, as it may have been deleted or unmounted since.
 */
#include "DialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString cLastFolderKey = QStringLiteral("FileDialogs/LastFolder");

// The program's own settings beside the preferences folder chain, in Qt's place for them.
class ProgramSettings : public QSettings
{
public:
    ProgramSettings() : QSettings(QSettings::UserScope, QStringLiteral("Velkor Utilities"), QStringLiteral("Marnook")) {}
};

bool IsFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

}

namespace DialogFolder {

QString Start()
{
    const QString last = ProgramSettings().value(cLastFolderKey).toString();
    if (IsFolder(last))
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (IsFolder(documents))
        return documents;
    return QDir::homePath();
}

QString StartPath(const QString &suggestedName)
{
    // filePath returns an absolute name unchanged, so only a relative one lands in the start
    // folder.
    return QDir(Start()).filePath(suggestedName);
}

void Remember(const QString &chosenFile)
{
    if (chosenFile.isEmpty())
        return;
    ProgramSettings().setValue(cLastFolderKey, QFileInfo(chosenFile).absolutePath());
}

}
