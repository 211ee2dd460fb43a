#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class App;
class QCommandLineParser;
class ScopeRemote;
class ScopeWindow;

// The scope's part of the window program: "表示 → スコープ..." in the menu bar, and what the
// command line asks of it once the main window is up: --scope, --profile FILE, --start, --port
// PATH (for this run of the program; the preferences stay as they are), --subscribe URL (a remote
// robot watched in the scope) and a FILE to open, which goes to the scope when it holds several
// channels (or with --scope) and to the main window when it is one target's list.
class ScopeCommands : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        bool mScope = false;
        QString mProfile;
        bool mStart = false;
        QString mPort;
        QString mFile;
        // --subscribe URL: a remote robot watched in the scope.
        QString mSubscribe;
    };

    static void Describe(QCommandLineParser &parser);
    static Options Read(const QCommandLineParser &parser);

    ScopeCommands(App &app, const Options &options, QObject *parent = nullptr);
    ~ScopeCommands() override;

    // The scope window, made and shown on first use.
    ScopeWindow &OpenScope();
    ScopeWindow *Scope() const;
    // Watches the robot at url in the scope; false, with a message to the person, when the URL
    // does not read.
    bool Subscribe(const QString &url);
    ScopeRemote *Remote() const { return mRemote; }
    // Whether the command line has been carried out (after the main window opened).
    bool IsApplied() const { return mApplied; }

Q_SIGNALS:
    void applied();

protected:
    // The main window closes the program: the scope is asked first, so that a run not saved is
    // not lost without a word.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // How long --start waits for the scope to be on the screen.
    static constexpr int cShowWaitMs = 2000;

    void apply();
    void usePort(const QString &path);
    // --start: the run begins once the window has been drawn.
    void startOnceShown(ScopeWindow &scope);
    // "リモート...": asks where, then watches it.
    void askRemote();

    App &mApp;
    Options mOptions;
    QPointer<ScopeWindow> mScope;
    ScopeRemote *mRemote = nullptr;
    QString mLastRemote;
    bool mApplied = false;
};
