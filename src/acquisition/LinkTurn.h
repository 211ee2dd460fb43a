#pragma once

#include <QObject>
#include <QPointer>

class AcquisitionRun;

// Whose turn it is on the link: one run (of the main window or of the scope) or one job (the
// program read-out) at a time, so that no two of them send to the board at once. A running
// engine that is watched holds the link from its start to its stop.
class LinkTurn : public QObject
{
    Q_OBJECT

public:
    static LinkTurn &Instance();

    void Watch(AcquisitionRun &run);
    // A job takes the link; false when somebody else holds it.
    bool Take(QObject *holder);
    void Give(QObject *holder);
    // Nobody holds the link, or who does.
    bool IsFreeFor(const QObject *who) const;

Q_SIGNALS:
    void changed();

private:
    QPointer<QObject> mHolder;
};
