/*
 * Answers the program's prompts with Qt dialogs placed over the active window. The message boxes
 * live on the stack and run their own event loop, so the caller waits until the person has
 * answered.
 */
#include "WidgetPrompts.h"

#include "settings/PortSettingWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The program passes 2 (stop) everywhere; the other codes follow the same platform order.
QMessageBox::Icon iconFor(qint32 code)
{
    switch (code) {
    case 0:
        return QMessageBox::Information;
    case 1:
        return QMessageBox::Warning;
    case 2:
        return QMessageBox::Critical;
    case 3:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

}

void WidgetPrompts::beep()
{
    QApplication::beep();
}

// Returns 1 for the action button, 2 for the alternate one and 0 for cancel.
int WidgetPrompts::msgDlg(const MsgDlgRequest &request)
{
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MsgDlg"));
    box.setWindowTitle(request.mTitle);
    box.setIcon(iconFor(request.mIcon));

    QPushButton *action = box.addButton(QMessageBox::Ok);
    // The action button is there in any case; with no text given it keeps Qt's own OK label.
    if (!request.mAction.isEmpty())
        action->setText(request.mAction);
    QPushButton *cancel = nullptr;
    if (!request.mCancel.isEmpty())
        cancel = box.addButton(request.mCancel, QMessageBox::RejectRole);
    QPushButton *alternate = nullptr;
    if (!request.mAlternate.isEmpty())
        alternate = box.addButton(request.mAlternate, QMessageBox::ActionRole);
    box.setDefaultButton(action);
    // Escape then counts as cancel and gives 0. With the action button alone, Qt takes that one
    // for Escape, which gives 1.
    if (cancel)
        box.setEscapeButton(cancel);

    if (!request.mMessage.isEmpty())
        box.setText(request.mMessage);
    if (!request.mExplanation.isEmpty())
        box.setInformativeText(request.mExplanation);

    box.exec();
    const auto *clicked = box.clickedButton();
    if (clicked && clicked == action)
        return 1;
    // The null test matters: with no button clicked and no alternate made, both pointers are null
    // and would compare equal.
    if (clicked && clicked == alternate)
        return 2;
    return 0;
}

void WidgetPrompts::showPortSettings()
{
    PortSettingWindow dialog(QApplication::activeWindow());
    dialog.ShowModal();
}

void WidgetPrompts::messageBox(const QString &text)
{
    QMessageBox box(QApplication::activeWindow());
    box.setText(text);
    box.exec();
}
