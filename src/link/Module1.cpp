#include "Module1.h"

#include "settings/PreferClass.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QThread>

#include <memory>

Q_LOGGING_CATEGORY(lcPrompts, "marnook.prompts")

TransSepaWindow *gTw = nullptr;
PreferClass *gPref = nullptr;
QByteArray gEOM;
QByteArray gEOW;
qint32 gCountGetPort = 0;

namespace {

// Without a person at a screen nothing may block: dialogs are logged and answer "cancel".
class SilentPrompts final : public UserPrompts
{
public:
    void beep() override {}
    int msgDlg(const MsgDlgRequest &request) override
    {
        qCInfo(lcPrompts).noquote() << request.mMessage << request.mExplanation;
        return 0;
    }
    void showPortSettings() override {}
    void messageBox(const QString &text) override { qCInfo(lcPrompts).noquote() << text; }
};

SilentPrompts gSilentPrompts;
UserPrompts *gPrompts = nullptr;

// What the link asks of the person from a thread of its own: shown by the window's thread later,
// never waited for, so that the wire never waits on a dialog. A question answers "cancel" (the
// window's side asks its questions before it hands work to the link), and the settings dialog is
// not shown (the window's side asks for a port before it starts anything).
class PostedPrompts final : public UserPrompts
{
public:
    void beep() override
    {
        post([](UserPrompts &p) { p.beep(); });
    }
    int msgDlg(const MsgDlgRequest &request) override
    {
        post([request](UserPrompts &p) { p.msgDlg(request); });
        return 0;
    }
    void showPortSettings() override { qCInfo(lcPrompts) << "no port chosen; the settings are not shown from the link's thread"; }
    void messageBox(const QString &text) override
    {
        post([text](UserPrompts &p) { p.messageBox(text); });
    }

private:
    template <typename Show>
    static void post(Show show)
    {
        QCoreApplication *application = QCoreApplication::instance();
        if (!application)
            return;
        QMetaObject::invokeMethod(application, [show] { show(Module1::Prompts()); }, Qt::QueuedConnection);
    }
};

PostedPrompts gPostedPrompts;

bool onApplicationThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}
std::unique_ptr<PreferClass> gPrefStore;

}

namespace Module1 {

void Init()
{
    gPrefStore = std::make_unique<PreferClass>(QStringLiteral("Marnook"));
    gPref = gPrefStore.get();
    gPref->ReadData();
    gEOM = QByteArray("\r");
    gEOW = QByteArray("\r\n");
}

QString FormatHex(qint32 value)
{
    QString text = QString::number(quint32(value), 16).toUpper();
    if (value >= 0 && value < 16)
        text.prepend(u'0');
    return text;
}

QString HexStr(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() * 2);
    for (char byte : bytes)
        text += FormatHex(quint8(byte));
    return text;
}

QByteArray IntToChrLow(qint32 value)
{
    return QByteArray(1, char(quint32(value) & 0xFF));
}

QByteArray IntToChrHigh(qint32 value)
{
    return QByteArray(1, char((quint32(value) >> 8) & 0xFF));
}

QByteArray NewString(qint32 count, const QByteArray &unit)
{
    if (count < 1)
        return {};
    return (unit.isEmpty() ? QByteArray(1, '\0') : unit).repeated(count);
}

int MsgDlg(qint32 icon, const QString &action, const QString &cancel, const QString &alternate,
           const QString &message, const QString &explanation, const QString &title)
{
    return Prompts().msgDlg({icon, action, cancel, alternate, message, explanation, title});
}

void Beep()
{
    Prompts().beep();
}

void ReportSaveFailure(const QString &file, const QString &reason)
{
    MsgDlg(2, QStringLiteral("OK"), QString(), QString(),
           QStringLiteral("「%1」に書き出せませんでした。").arg(QDir::toNativeSeparators(file)), reason, QString());
}

void SetPrompts(UserPrompts *prompts)
{
    gPrompts = prompts;
}

UserPrompts &Prompts()
{
    if (!onApplicationThread())
        return gPostedPrompts;
    return gPrompts ? *gPrompts : gSilentPrompts;
}

}
