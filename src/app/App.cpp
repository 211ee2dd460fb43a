#include "App.h"

#include "DemoBoard.h"
#include "FileCommands.h"
#include "MainFrame.h"
#include "MenuBar1.h"
#include "Window2.h"
#include "acquisition/ADINControlWindow.h"
#include "link/LinkThread.h"
#include "link/TransSepaWindow.h"
#include "platform/SerialPortService.h"
#include "settings/PreferClass.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcApp, "marnook.app")

App::App(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("App"));
    UseJapaneseFont();
    QCoreApplication::setApplicationVersion(QStringLiteral(MARNOOK_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/marnook/icn_Marnook_064.png")));
    Module1::SetPrompts(&mPrompts);

    mMenuBar = MenuBar1::Instance();
    connect(mMenuBar, &MenuBar1::enableMenuItems, this, &App::Event_EnableMenuItems);
    connect(mMenuBar->Item(QStringLiteral("EditAboutMarnook")), &QAction::triggered, this,
            &App::_EditAboutMarnook_Action);
    connect(mMenuBar->Item(QStringLiteral("SettingPortSetting")), &QAction::triggered, this,
            &App::_SettingPortSetting_Action);
    connect(mMenuBar->Item(QStringLiteral("FileQuit")), &QAction::triggered, this, [this] {
        QApplication::closeAllWindows();
        // A window with work not yet saved may have been kept open: then the program stays.
        if (!mMainFrame || !mMainFrame->isVisible())
            QCoreApplication::quit();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &App::Event_Quit);

    // The wire gets a thread of its own: nothing the windows do may hold a byte back.
    mLinkThread = std::make_unique<LinkThread>(Platform::serialPortService());
}

App::~App()
{
    Event_Quit();
    // A menu bar that never reached a window has no parent to delete it.
    if (mMenuBar && !mMenuBar->parent())
        delete mMenuBar.data();
    Module1::SetPrompts(nullptr);
}

int App::Exec()
{
    QMetaObject::invokeMethod(this, &App::Event_Open, Qt::QueuedConnection);
    return QApplication::exec();
}

void App::Event_Open()
{
    mSteps << QStringLiteral("welcome");
    Window2::Instance()->Welcome();

    mSteps << QStringLiteral("init");
    Module1::Init();
    // A device path the system does not list (pseudo-terminal, by-id link) is offered all the same.
    if (gPref && gPref->mPortInfo && gPref->mPortInfo->mName.startsWith(u'/'))
        Platform::serialPortService().addNamedPath(gPref->mPortInfo->mName);
    if (mDemo && gPref)
        mDemo->PreselectPort(*gPref);

    // The link has no window to show: it works unseen from the start.
    mSteps << QStringLiteral("link");

    mSteps << QStringLiteral("main");
    auto *client = new ADINControlWindow;
    mMainFrame = std::make_unique<MainFrame>(client, mMenuBar);
    mFiles = std::make_unique<FileCommands>(*client, *mMenuBar);
    client->OpenAsStandAlone();
    mMainFrame->show();
    Q_EMIT opened();
}

TransSepaWindow *App::Link() const
{
    return mLinkThread ? mLinkThread->Link() : nullptr;
}

ADINControlWindow *App::AcquisitionWindow() const
{
    return mMainFrame ? mMainFrame->Client() : nullptr;
}

void App::Event_EnableMenuItems()
{
    if (QAction *item = mMenuBar ? mMenuBar->Item(QStringLiteral("SettingPortSetting")) : nullptr)
        item->setEnabled(true);
    if (mFiles)
        mFiles->EnableMenuItems();
}

bool App::_EditAboutMarnook_Action()
{
    Window2::Instance()->exec();
    return true;
}

bool App::_SettingPortSetting_Action()
{
    mPrompts.showPortSettings();
    return true;
}

void App::Event_Quit()
{
    // The link lets the port go on its own thread before the program goes.
    if (gTw) {
        LinkThread::CallLink(gTw, [](TransSepaWindow &link) {
            link.RbPortClose(false);
            if (gTw == &link)
                gTw = nullptr;
        });
    }
}
