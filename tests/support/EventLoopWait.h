#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop until predicate holds or timeoutMs have passed; true when it holds.
// QTRY_* sleep 10 ms between turns of the loop, so that every answer of a lock-step exchange
// waits up to 10 ms to be read; on a slow build that eats the time a board is given between the
// bytes of a command. Here the loop never sleeps while an answer waits.
template <typename Predicate>
bool WaitFor(Predicate predicate, int timeoutMs)
{
    if (predicate())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (predicate())
            loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start();
    bound.start(timeoutMs);
    loop.exec();
    return predicate();
}
