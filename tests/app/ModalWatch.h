#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Hands the first visible modal widget of type T to action as soon as it is up. Modal dialogs
// block the test's own code, so the answer has to come from the event loop they run.
template <typename T>
void whenModal(std::function<void(T *)> action)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        auto *widget = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!widget || !widget->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(widget);
    });
    poll->start();
}
