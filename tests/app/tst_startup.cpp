/*
 * Runs the whole program in the test process, on fake serial ports and in a home of its own, and
 * checks its way from the welcome window to the main window and out again. A test makes an App and
 * first arms callbacks: whenModal catches a window that blocks, and whenMainWindowShown polls for
 * the main window. Then it enters the event loop or calls a menu action directly. The callbacks
 * note what they see and close the window, and the checks mostly follow once control is back. The
 * preference store, its file and the recorded device paths are shared, so init() clears them
 * before each test.
 */
#include "FakeSerialPort.h"
#include "FileBytes.h"
#include "ModalWatch.h"
#include "acquisition/ADINControlWindow.h"
#include "app/App.h"
#include "app/JapaneseTexts.h"
#include "app/MainFrame.h"
#include "app/MenuBar1.h"
#include "app/Window2.h"
#include "link/TransSepaWindow.h"
#include "settings/PortSettingWindow.h"
#include "settings/PreferClass.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QMessageBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The fake service, with a record of the device paths the program names to it.
class RecordingPortService final : public SerialPortService
{
public:
    int portCount() const override { return mInner.portCount(); }
    SerialPortDescription portAt(int index) const override { return mInner.portAt(index); }
    std::unique_ptr<SerialPort> createPort() override { return mInner.createPort(); }
    // Recorded here and not passed to the inner service, so the fake's own list of ports stays as
    // it was.
    void addNamedPath(const QString &path) override { mNamedPaths << path; }

    FakeSerialPortService mInner;
    QStringList mNamedPaths;
};

// As the program's main does before its application object is made.
const bool gPrepared = (JapaneseTexts::PrepareProcess(), true);

// Calls action once the main window is up, from the running event loop.
void whenMainWindowShown(App &app, std::function<void()> action)
{
    // Owned by app, so it goes with the program even if the main window never appears.
    auto *poll = new QTimer(&app);
    poll->setInterval(5);
    // action is copied because it runs after this function has returned. What the caller's lambda
    // captured by reference must live until the event loop ends.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &app, action] {
        // The main window does not exist during the welcome, so the null check comes first and the
        // timer simply tries again 5 ms later.
        if (!app.MainWindow() || !app.MainWindow()->isVisible())
            return;
        // Stopped before action runs, so an action that lets events through is not started twice.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

// Runs the program's event loop; a generous bound turns a hang into a failure (exit code 99).
int runProgram(App &app)
{
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    bound.start(120000);
    return app.Exec();
}

QString prefFile()
{
    // Worked out anew on each call, because initTestCase moves HOME; a path kept from before that
    // would point at the real home.
    return PreferClass::GetPreferFolder(QStringLiteral("Marnook")) + QStringLiteral("/Marnook.Pref");
}

}

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    // The platform holds a plain pointer to mPorts, a member of this object, so it is taken back
    // before the object goes.
    void cleanupTestCase() { Platform::setSerialPortService(nullptr); }

    void startsInOrderAndQuitsWithTheMainWindow();
    void quitItemEndsTheProgram();
    void storedDevicePathIsListed();
    void settingItemShowsTheDialog();
    void qtDialogsSpeakJapanese();

private:
    QTemporaryDir mHome;
    RecordingPortService mPorts;
};

void TestStartup::initTestCase()
{
    // A home of its own: other tests running at the same time write preferences files too.
    QVERIFY(mHome.isValid());
    qputenv("HOME", QFile::encodeName(mHome.path()));
    QStandardPaths::setTestModeEnabled(true);
    // Guards the person's own preferences: init() removes this file, so it must lie inside the
    // temporary home before a test runs.
    QVERIFY(prefFile().startsWith(mHome.path()));
    Platform::setSerialPortService(&mPorts);
}

void TestStartup::init()
{
    // Each start is a first start: no store yet, no file.
    gPref = nullptr;
    QFile::remove(prefFile());
    mPorts.mNamedPaths.clear();
}

// Takes one snapshot during the welcome and one when the main window is up, then compares both
// after the program has ended.
void TestStartup::startsInOrderAndQuitsWithTheMainWindow()
{
    App app;
    // The link exists and is registered before the event loop runs.
    QVERIFY(app.Link());
    QCOMPARE(gTw, app.Link());

    // Each flag starts with the value its check rejects. If a callback never runs, the test fails
    // instead of passing on untouched defaults.
    struct Seen
    {
        bool welcomeModal = false;
        bool storeDuringWelcome = true;
        bool fileDuringWelcome = true;
        bool mainDuringWelcome = true;
        QStringList stepsDuringWelcome;
        QStringList stepsAtMain;
        bool storeAtMain = false;
        bool fileAtMain = false;
        bool welcomeGoneAtMain = false;
        QString title;
        QSize clientSize;
        bool barAboveClient = false;
        bool linkAtMain = false;
    } seen;
    // Becomes null when the window is deleted, which is how the second callback tells that the
    // welcome window is gone and not merely hidden.
    QPointer<Window2> welcome;
    // Armed before the program runs: the welcome window blocks, and the callback has to come from
    // inside its event loop.
    whenModal<Window2>([&](Window2 *window) {
        welcome = window;
        seen.welcomeModal = window->mWelcome && window->isModal();
        seen.storeDuringWelcome = gPref != nullptr;
        seen.fileDuringWelcome = QFile::exists(prefFile());
        seen.mainDuringWelcome = app.MainWindow() != nullptr;
        seen.stepsDuringWelcome = app.mSteps;
    });
    whenMainWindowShown(app, [&] {
        seen.stepsAtMain = app.mSteps;
        seen.storeAtMain = gPref != nullptr;
        seen.fileAtMain = QFile::exists(prefFile());
        seen.welcomeGoneAtMain = welcome.isNull();
        seen.title = app.MainWindow()->windowTitle();
        seen.clientSize = app.AcquisitionWindow()->size();
        // The bar must be the main window's menu widget and also end above the client area, so
        // that it covers no part of it.
        seen.barAboveClient = app.MainWindow()->menuWidget() == app.MenuBar()
            && app.MenuBar()->geometry().bottom() < app.AcquisitionWindow()->geometry().top();
        seen.linkAtMain = gTw == app.Link();
        app.MainWindow()->close();
    });
    QCOMPARE(runProgram(app), 0);

    QVERIFY(seen.welcomeModal);
    QVERIFY(!seen.storeDuringWelcome);
    QVERIFY(!seen.fileDuringWelcome);
    QVERIFY(!seen.mainDuringWelcome);
    // While the welcome is open nothing past the first step has happened: no store, no file, no
    // main window.
    QCOMPARE(seen.stepsDuringWelcome, QStringList({"welcome"}));
    QCOMPARE(seen.stepsAtMain, QStringList({"welcome", "init", "link", "main"}));
    QVERIFY(seen.storeAtMain);
    QVERIFY(seen.fileAtMain);
    QVERIFY(seen.welcomeGoneAtMain);
    QCOMPARE(seen.title, QStringLiteral("コントローラーデータ取得"));
    QCOMPARE(seen.clientSize, QSize(525, 329));
    QVERIFY(seen.barAboveClient);
    QVERIFY(seen.linkAtMain);
    // Quitting let the link go.
    QCOMPARE(gTw, nullptr);
}

// Ends the program through the menu item instead of closing the window. The main window object
// still exists after Exec and is just hidden.
void TestStartup::quitItemEndsTheProgram()
{
    App app;
    whenMainWindowShown(app, [&] { app.MenuBar()->Item(QStringLiteral("FileQuit"))->trigger(); });
    QCOMPARE(runProgram(app), 0);
    QVERIFY(!app.MainWindow()->isVisible());
    QCOMPARE(gTw, nullptr);
}

void TestStartup::storedDevicePathIsListed()
{
    {
        // This store object is gone before App is made, so the program can know the path only from
        // what the object left behind.
        PreferClass stored(QStringLiteral("Marnook"));
        stored.SetPortInfo({QStringLiteral("/dev/pts/42"), QStringLiteral("/dev/pts/42"), QStringLiteral("/dev/pts/42")});
    }
    App app;
    QStringList namedBeforeMain;
    whenMainWindowShown(app, [&] {
        // Copied when the main window first shows, so a path named later, while the program
        // closes, would not count.
        namedBeforeMain = mPorts.mNamedPaths;
        app.MainWindow()->close();
    });
    QCOMPARE(runProgram(app), 0);
    QVERIFY(namedBeforeMain.contains(QStringLiteral("/dev/pts/42")));
}

void TestStartup::settingItemShowsTheDialog()
{
    App app;
    bool shownModal = false;
    // Armed first, because the action below returns only when the dialog has ended. Cancel ends
    // it; without the click the test would hang there.
    whenModal<PortSettingWindow>([&](PortSettingWindow *dialog) {
        shownModal = dialog->isModal();
        dialog->findChild<QPushButton *>(QStringLiteral("CancelPB"))->click();
    });
    QVERIFY(app._SettingPortSetting_Action());
    QVERIFY(shownModal);
}

void TestStartup::qtDialogsSpeakJapanese()
{
    // The state before App: no translation is installed and the source text comes back. The same
    // check after the block shows that App removed its translators.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    {
        App app;
        // Qt's own file dialog and standard buttons, as the program shows them.
        QFileDialog dialog;
        // A native dialog has no Qt child widgets, and the label and the file model below could
        // not be found.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        const auto *lookIn = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        // Rules out the English text and leaves the exact wording to Qt's catalogue.
        QVERIFY2(!lookIn->text().contains(QStringLiteral("Look in")), qPrintable(lookIn->text()));
        // The texts Qt's own catalogue lacks: a folder's kind and a file's size in the list.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        // Ten bytes, so the size column must read "10" with the Japanese unit.
        WriteFileBytes(dir.filePath(QStringLiteral("run.csv")), QByteArray(10, 'x'));
        auto *model = dialog.findChild<QFileSystemModel *>();
        QVERIFY(model);
        dialog.setDirectory(dir.path());
        // In QFileSystemModel column 1 is the size and column 2 the type.
        const QModelIndex folder = model->index(dir.filePath(QStringLiteral("sub")), 2);
        const QModelIndex size = model->index(dir.filePath(QStringLiteral("run.csv")), 1);
        // The model gathers file details in a background thread, so the text may not be there at
        // the first look.
        QTRY_COMPARE(model->data(folder).toString(), QStringLiteral("フォルダ"));
        QTRY_COMPARE(model->data(size).toString(), QStringLiteral("10 バイト"));
        QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
        QCOMPARE(app.MenuBar()->Item(QStringLiteral("FileQuit"))->text(), QStringLiteral("終了(&Q)"));
        // One face for both scripts: a number after a Japanese name is not drawn in another font.
        const QString family = QFontInfo(QApplication::font()).family();
        // Asks about the family actually in use, which QFontInfo reports, and not the one that was
        // requested.
        const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
        QVERIFY2(systems.contains(QFontDatabase::Japanese) && systems.contains(QFontDatabase::Latin), qPrintable(family));
    }
    // The program's translation goes with it.
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
