#pragma once

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

// The program finds its settings and documents through a home folder of the test's own; false
// when there is none to use.
[[nodiscard]] inline bool UseHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    QStandardPaths::setTestModeEnabled(true);
    return true;
}
