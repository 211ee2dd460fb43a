#include "MainFrame.h"

#include "MenuBar1.h"
#include "acquisition/ADINControlWindow.h"

#include <QCloseEvent>
#include <QLayout>

MainFrame::MainFrame(ADINControlWindow *client, MenuBar1 *menuBar, QWidget *parent)
    : QMainWindow(parent), mClient(client)
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMenuBar(menuBar);
    setCentralWidget(client);
    // Not resizable: the frame is exactly the menu bar plus the client's fixed size.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setWindowTitle(client->windowTitle());
    client->installEventFilter(this);
}

void MainFrame::closeEvent(QCloseEvent *event)
{
    // The client decides, as it would as a window of its own (it quits when it is the main one).
    event->setAccepted(mClient->close());
}

bool MainFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mClient && event->type() == QEvent::WindowTitleChange)
        setWindowTitle(mClient->windowTitle());
    return QMainWindow::eventFilter(watched, event);
}
