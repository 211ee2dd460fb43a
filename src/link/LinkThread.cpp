#include "LinkThread.h"

#include "Module1.h"
#include "TransSepaWindow.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLinkThread, "marnook.link.thread")

LinkThread::LinkThread(SerialPortService &ports, QObject *parent) : QObject(parent)
{
    mThread.setObjectName(QStringLiteral("marnook-link"));
    mThread.start(QThread::TimeCriticalPriority);
    // An object of the thread's own to make the link from, so that its timers and port are born there.
    QObject anchor;
    anchor.moveToThread(&mThread);
    QMetaObject::invokeMethod(
        &anchor,
        [this, &ports] {
            mLink = new TransSepaWindow(ports);
            mLink->UseOwnPreferences();
        },
        Qt::BlockingQueuedConnection);
    connect(mLink, &TransSepaWindow::portChoiceChanged, this, &LinkThread::portChoiceChanged, Qt::QueuedConnection);
    // The anchor is used no more; it goes back to this thread to be destroyed here.
    QMetaObject::invokeMethod(&anchor, [&anchor, this] { anchor.moveToThread(thread()); }, Qt::BlockingQueuedConnection);
}

LinkThread::~LinkThread()
{
    if (mLink) {
        disconnect(mLink, nullptr, this, nullptr);
        TransSepaWindow *link = mLink;
        mLink = nullptr;
        Call(link, [link] { delete link; });
    }
    mThread.quit();
    mThread.wait();
}

void LinkThread::portChoiceChanged(const QString &wanted, const std::optional<SerialPortInfo> &port)
{
    // The person may have chosen another port meanwhile: only the same choice is updated.
    if (!gPref || !gPref->mPortInfo || gPref->mPortInfo->mName != wanted)
        return;
    gPref->mPortInfo = port;
}

void LinkThread::Post(QObject *target, std::function<void()> work)
{
    QMetaObject::invokeMethod(target, std::move(work), Qt::QueuedConnection);
}

void LinkThread::Call(QObject *target, const std::function<void()> &work)
{
    QThread *thread = target->thread();
    if (thread == QThread::currentThread() || !thread || !thread->isRunning()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(target, work, Qt::BlockingQueuedConnection);
}

void LinkThread::PostToLink(TransSepaWindow *link, std::function<void(TransSepaWindow &)> work)
{
    const LinkPreferences prefs = LinkPreferences::From(gPref);
    Post(link, [link, prefs, work = std::move(work)] {
        link->SetPreferences(prefs);
        work(*link);
    });
}

void LinkThread::CallLink(TransSepaWindow *link, const std::function<void(TransSepaWindow &)> &work)
{
    const LinkPreferences prefs = LinkPreferences::From(gPref);
    Call(link, [link, &prefs, &work] {
        link->SetPreferences(prefs);
        work(*link);
    });
}

void LinkThread::OnItsThread::operator()(QObject *object) const
{
    if (object)
        Call(object, [object] { delete object; });
}
