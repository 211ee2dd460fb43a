#pragma once

#include <QByteArray>
#include <QString>

class TransSepaWindow;
class PreferClass;

// The program's globals. A byte string is a QByteArray: the one-byte string with code n is the
// single byte n, never a character of a text encoding.
extern TransSepaWindow *gTw;   // the one controller link; null while none is open
extern PreferClass *gPref;     // the one preferences store; null until Module1::Init has run
extern QByteArray gEOM;        // CR, ends each line of the link's log
extern QByteArray gEOW;        // CR LF, ends the modem's command lines
extern qint32 gCountGetPort;   // running number of the exports of this run

// What a message dialog shows. Empty captions and texts leave the platform's defaults.
struct MsgDlgRequest
{
    qint32 mIcon = 0;
    QString mAction;
    QString mCancel;
    QString mAlternate;
    QString mMessage;
    QString mExplanation;
    QString mTitle;
};

// Everything the link and the engine need from the person at the screen. The application installs
// the real dialogs; tests install recorders; without either, nothing blocks: dialogs answer 0
// (cancel) and are logged.
class UserPrompts
{
public:
    virtual ~UserPrompts() = default;
    virtual void beep() = 0;
    // 0: cancel button or any other way of closing, 1: action button, 2: alternate button.
    virtual int msgDlg(const MsgDlgRequest &request) = 0;
    // The communication settings dialog, modal; returns when it has closed.
    virtual void showPortSettings() = 0;
    // A plain modal message box with one text.
    virtual void messageBox(const QString &text) = 0;
};

namespace Module1 {

// Creates and loads the preferences store "Marnook" and sets the line ends.
void Init();

QString HexStr(const QByteArray &bytes);
QString FormatHex(qint32 value);
QByteArray IntToChrLow(qint32 value);
QByteArray IntToChrHigh(qint32 value);
QByteArray NewString(qint32 count, const QByteArray &unit);
int MsgDlg(qint32 icon, const QString &action, const QString &cancel, const QString &alternate,
           const QString &message, const QString &explanation, const QString &title);
void Beep();
// The message dialog for a file that could not be saved, with the writer's reason.
void ReportSaveFailure(const QString &file, const QString &reason);

// The caller keeps ownership; null restores the silent default. Set and used on the
// application's thread; called from another thread (the link's), Prompts() hands every prompt to
// the application's thread and waits for none.
void SetPrompts(UserPrompts *prompts);
UserPrompts &Prompts();

}
