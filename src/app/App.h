#pragma once

#include "JapaneseTexts.h"
#include "MenuBar1.h"
#include "WidgetPrompts.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class ADINControlWindow;
class DemoBoard;
class FileCommands;
class MainFrame;
class LinkThread;
class TransSepaWindow;

// Starts the program in its fixed order and handles its own two menu commands. It lives beside
// the QApplication, which must exist first.
class App : public QObject
{
    Q_OBJECT

public:
    // Menu bar and its handlers, the real dialogs, and the link (registered in gTw, never shown).
    explicit App(QObject *parent = nullptr);
    ~App() override;

    // Runs the event loop until the program quits; Event_Open runs first thing in it.
    int Exec();

    void Event_Open();
    void Event_EnableMenuItems();
    bool _EditAboutMarnook_Action();
    bool _SettingPortSetting_Action();

    // With a demo board its port is chosen at start-up when none is; the caller keeps it alive.
    void UseDemoBoard(DemoBoard *demo) { mDemo = demo; }

    MenuBar1 *MenuBar() const { return mMenuBar; }
    // Null until Event_Open has shown it.
    MainFrame *MainWindow() const { return mMainFrame.get(); }
    ADINControlWindow *AcquisitionWindow() const;
    // The File menu's commands on the main window; null until Event_Open has shown it.
    FileCommands *Files() const { return mFiles.get(); }
    // Lives on the link's thread: reach it through LinkThread's calls.
    TransSepaWindow *Link() const;

    // The start-up steps done so far, in order: "welcome", "init", "link", "main".
    QStringList mSteps;

Q_SIGNALS:
    // Event_Open has shown the main window.
    void opened();

private:
    // What every way of quitting ends in: the link lets go of the port.
    void Event_Quit();

    // Qt's own texts (the file dialogs, the standard buttons) in the program's language.
    JapaneseTexts mQtTexts;
    WidgetPrompts mPrompts;
    // The main window owns the bar once it carries it.
    QPointer<MenuBar1> mMenuBar;
    DemoBoard *mDemo = nullptr;
    // The windows go before the link's thread: their runs stop their engines on it.
    std::unique_ptr<LinkThread> mLinkThread;
    std::unique_ptr<MainFrame> mMainFrame;
    // Acts on the main window, so it goes first.
    std::unique_ptr<FileCommands> mFiles;
};
