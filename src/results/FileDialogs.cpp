/*
 * Shows Qt's save and open dialogs, starting from what DialogFolder supplies and handing it the
 * answer afterwards, so that both share one remembered place.
 */
#include "FileDialogs.h"

#include "platform/DialogFolder.h"

#include <QFileDialog>

namespace FileDialogs {

QString AskSaveFileName(QWidget *window, const QString &title, const QString &suggestedName, const QStringList &filters,
                        QString *chosenFilter)
{
    const QString answer = QFileDialog::getSaveFileName(window, title, DialogFolder::StartPath(suggestedName),
                                                        filters.join(QStringLiteral(";;")), chosenFilter);
    // A cancelled dialog gives an empty answer, which reaches Remember as well.
    DialogFolder::Remember(answer);
    return answer;
}

QString AskOpenFileName(QWidget *window, const QString &title, const QStringList &filters)
{
    const QString answer = QFileDialog::getOpenFileName(window, title, DialogFolder::Start(), filters.join(QStringLiteral(";;")));
    DialogFolder::Remember(answer);
    return answer;
}

}
