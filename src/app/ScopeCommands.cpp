#include "ScopeCommands.h"

#include "App.h"
#include "FileCommands.h"
#include "MainFrame.h"
#include "ScopeRemote.h"
#include "link/Module1.h"
#include "scope/ScopeWindow.h"
#include "platform/SerialPortService.h"
#include "scope/ScopeFile.h"
#include "settings/PreferClass.h"

#include <QAction>
#include <QCommandLineParser>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QMenu>
#include <QTimer>
#include <QWindow>

ScopeCommands::ScopeCommands(App &app, const Options &options, QObject *parent)
    : QObject(parent), mApp(app), mOptions(options)
{
    if (MenuBar1 *bar = mApp.MenuBar()) {
        // Before the Setting menu, where a View menu stands.
        auto *menu = new QMenu(QStringLiteral("表示"), bar);
        menu->setObjectName(QStringLiteral("ViewMenu"));
        menu->menuAction()->setObjectName(QStringLiteral("ViewMenu"));
        bar->insertMenu(bar->SettingMenu ? bar->SettingMenu->menuAction() : nullptr, menu);
        QAction *scope = menu->addAction(QStringLiteral("スコープ..."));
        scope->setObjectName(QStringLiteral("ViewScope"));
        scope->setMenuRole(QAction::NoRole);
        connect(scope, &QAction::triggered, this, [this] { OpenScope(); });
    }
    connect(&mApp, &App::opened, this, &ScopeCommands::apply);
}

bool ScopeCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == mApp.MainWindow() && mScope && mScope->isVisible() && !mScope->close()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

ScopeCommands::~ScopeCommands()
{
    delete mScope.data();
}

void ScopeCommands::Describe(QCommandLineParser &parser)
{
    parser.addOption(QCommandLineOption(QStringLiteral("scope"), QStringLiteral("スコープを開きます。")));
    parser.addOption(QCommandLineOption(QStringLiteral("profile"), QStringLiteral("スコープのチャンネルをプロファイル FILE から読込みます。"),
                                        QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringLiteral("start"), QStringLiteral("スコープの取得をすぐに始めます。")));
    parser.addOption(QCommandLineOption(QStringLiteral("port"), QStringLiteral("今回だけポート PATH を使います (設定は変えません)。"),
                                        QStringLiteral("PATH")));
    parser.addOption(QCommandLineOption(QStringLiteral("subscribe"),
                                        QStringLiteral("ほかのコンピューターが MQTT で送る記録をスコープで見ます (mqtt://ホスト/トピック)。"),
                                        QStringLiteral("URL")));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("開くファイル (.csv, .xlsx, .xls)。"), QStringLiteral("[FILE]"));
}

ScopeCommands::Options ScopeCommands::Read(const QCommandLineParser &parser)
{
    Options options;
    options.mProfile = parser.value(QStringLiteral("profile"));
    options.mStart = parser.isSet(QStringLiteral("start"));
    options.mPort = parser.value(QStringLiteral("port"));
    options.mFile = parser.positionalArguments().value(0);
    options.mSubscribe = parser.value(QStringLiteral("subscribe"));
    options.mScope = parser.isSet(QStringLiteral("scope")) || !options.mProfile.isEmpty() || options.mStart
        || !options.mSubscribe.isEmpty();
    return options;
}

ScopeWindow *ScopeCommands::Scope() const
{
    return mScope.data();
}

ScopeWindow &ScopeCommands::OpenScope()
{
    if (!mScope) {
        mScope = new ScopeWindow;
        // Goes with the window.
        mRemote = new ScopeRemote(*mScope, mScope);
        connect(mScope, &ScopeWindow::remoteRequested, this, &ScopeCommands::askRemote);
    }
    mScope->show();
    mScope->raise();
    mScope->activateWindow();
    return *mScope;
}

bool ScopeCommands::Subscribe(const QString &url)
{
    ScopeWindow &scope = OpenScope();
    QString error;
    if (mRemote->Watch(url, error)) {
        mLastRemote = url;
        return true;
    }
    if (!error.isEmpty())
        Module1::MsgDlg(0, QStringLiteral("OK"), QString(), QString(), QStringLiteral("リモートの記録を見られません。"),
                    QStringLiteral("URL「%1」: %2").arg(url, error), QString());
    Q_UNUSED(scope);
    return false;
}

void ScopeCommands::askRemote()
{
    bool ok = false;
    const QString url = QInputDialog::getText(mScope, QStringLiteral("リモート"),
                                              QStringLiteral("見る記録の MQTT の URL (mqtt://ホスト/トピック):"), QLineEdit::Normal,
                                              mLastRemote, &ok)
                            .trimmed();
    if (ok && !url.isEmpty())
        Subscribe(url);
}

void ScopeCommands::usePort(const QString &path)
{
    if (!gPref)
        return;
    SerialPortService &ports = Platform::serialPortService();
    // A system port's short name ("ttyUSB0") is found in the list.
    for (int i = 0; i < ports.portCount() && !path.startsWith(u'/'); ++i) {
        const SerialPortDescription port = ports.portAt(i);
        if (port.mName == path) {
            gPref->mPortInfo = SerialPortInfo(port);
            return;
        }
    }
    // A path stays the name the port is opened by: a /dev/serial/by-id/ link then follows its
    // adapter when a run rides through a replug. A device the system does not list (a
    // pseudo-terminal) is named to the service.
    ports.addNamedPath(path);
    gPref->mPortInfo = SerialPortInfo(SerialPortDescription{path, path, path});
}

void ScopeCommands::startOnceShown(ScopeWindow &scope)
{
    // A window is first drawn when the window system shows it, which may come after this. Started
    // before, the run would have the board wait through that drawing in the middle of the first
    // command, long enough on a slow machine for the link to give the exchange up. A window that
    // never shows (a minimised start) does not hold the run back for long.
    auto *wait = new QTimer(this);
    wait->setInterval(10);
    QElapsedTimer since;
    since.start();
    connect(wait, &QTimer::timeout, this, [wait, since, target = QPointer<ScopeWindow>(&scope)] {
        const QWindow *window = target ? target->windowHandle() : nullptr;
        if (target && !(window && window->isExposed()) && since.elapsed() < cShowWaitMs)
            return;
        wait->deleteLater();
        if (target && !target->Acquisition().IsRunning())
            target->AcquisitionPB_Action();
    });
    wait->start();
}

void ScopeCommands::apply()
{
    if (QWidget *main = mApp.MainWindow())
        main->installEventFilter(this);
    if (!mOptions.mPort.isEmpty())
        usePort(mOptions.mPort);
    const bool fileToScope = !mOptions.mFile.isEmpty() && (mOptions.mScope || !ScopeFile::IsSingleTarget(mOptions.mFile));
    if (!mOptions.mFile.isEmpty() && !fileToScope && mApp.Files())
        mApp.Files()->OpenRun(mOptions.mFile);
    if (mOptions.mScope || fileToScope) {
        ScopeWindow &scope = OpenScope();
        bool ready = mOptions.mProfile.isEmpty() || scope.LoadProfile(mOptions.mProfile);
        if (fileToScope)
            ready = scope.OpenFile(mOptions.mFile) && ready;
        if (mOptions.mStart && ready)
            startOnceShown(scope);
        if (!mOptions.mSubscribe.isEmpty())
            Subscribe(mOptions.mSubscribe);
    }
    mApplied = true;
    Q_EMIT applied();
}
