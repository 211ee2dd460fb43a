#pragma once

#include <QObject>
#include <QString>

// The child of parent named name, of type T; a missing control ends the test run at once, as no
// check that follows could mean anything.
template<typename T>
T *FindControl(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}
