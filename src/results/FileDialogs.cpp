#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace FileDialogs {

QString StartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString AskSaveFileName(QWidget *window, const QString &title, const QString &suggestedName, const QStringList &filters,
                        QString *chosenFilter)
{
    return QFileDialog::getSaveFileName(window, title, QDir(StartFolder()).filePath(suggestedName),
                                        filters.join(QStringLiteral(";;")), chosenFilter);
}

QString AskOpenFileName(QWidget *window, const QString &title, const QStringList &filters)
{
    return QFileDialog::getOpenFileName(window, title, StartFolder(), filters.join(QStringLiteral(";;")));
}

}
