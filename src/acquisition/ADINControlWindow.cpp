#include "ADINControlWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>

ADINControlWindow::ADINControlWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("コントローラーデータ取得"));
    setFixedSize(525, 329);
}

void ADINControlWindow::OpenAsStandAlone()
{
    mCloseAndQuit = true;
    show();
}

void ADINControlWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    if (mCloseAndQuit)
        QCoreApplication::quit();
}
