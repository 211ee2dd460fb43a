#pragma once

#include "LinkPreferences.h"

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class SerialPortService;
class TransSepaWindow;

// The wire's thread: the link, with its serial port and timers, and whatever talks to the board
// in step with it (the engine, the program read-out) live on a thread of their own, so that
// nothing a window does — a paint, a dialog, a file saved — can hold a byte back. Other threads
// reach them only through queued calls and signals that carry values; the preferences the link
// reads go with each call, and changes it makes to the chosen port come back by signal.
class LinkThread : public QObject
{
    Q_OBJECT

public:
    // Starts the thread and makes the link on it (registered in gTw).
    explicit LinkThread(SerialPortService &ports, QObject *parent = nullptr);
    // The link and its port go on their own thread, then the thread ends.
    ~LinkThread() override;

    // Lives on the link's thread: reach it through Post or Call only.
    TransSepaWindow *Link() const { return mLink; }
    QThread *Thread() { return &mThread; }

    // Runs work on the thread of target later, without waiting.
    static void Post(QObject *target, std::function<void()> work);
    // Runs work on the thread of target and waits for it: at once on the same thread, or when
    // that thread has ended. The link's thread never waits for another, so this cannot lock up.
    static void Call(QObject *target, const std::function<void()> &work);
    // Post and Call for the link, with the preferences this thread holds now (gPref) handed over
    // first.
    static void PostToLink(TransSepaWindow *link, std::function<void(TransSepaWindow &)> work);
    static void CallLink(TransSepaWindow *link, const std::function<void(TransSepaWindow &)> &work);

    // Deletes an object on its own thread.
    struct OnItsThread
    {
        void operator()(QObject *object) const;
    };
    template <typename T>
    using Unique = std::unique_ptr<T, OnItsThread>;

private:
    void portChoiceChanged(const QString &wanted, const std::optional<SerialPortInfo> &port);

    QThread mThread;
    TransSepaWindow *mLink = nullptr;
};
