#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The platform's file dialogs as every command of the window shows them: where they start, and
// the file types they offer. The export, "開く..." and the program's save all come through here.
namespace FileDialogs {

// Asks where to save, offering suggestedName in the start folder and the file types of filters
// (chosenFilter, when given, is the one chosen at first and is set to the one chosen); empty
// when cancelled. The folder of a chosen file is where the next dialog starts.
QString AskSaveFileName(QWidget *window, const QString &title, const QString &suggestedName, const QStringList &filters,
                        QString *chosenFilter = nullptr);
// Asks for a file to open; empty when cancelled.
QString AskOpenFileName(QWidget *window, const QString &title, const QStringList &filters);

}
