#pragma once

#include "SerialPortService.h"

#include <QMutex>
#include <QSet>
#include <QStringList>

// The system's serial ports through QSerialPort. Linux does not enumerate pseudo-terminals,
// /dev/serial/by-id links or some Bluetooth bindings, so device paths the user has named are
// listed after the system's ports, each serving as all three names. The window's thread names
// paths while the link's thread looks ports up: the named paths are guarded.
class QtSerialPortService : public SerialPortService
{
public:
    int portCount() const override;
    SerialPortDescription portAt(int index) const override;
    std::unique_ptr<SerialPort> createPort() override;

    // Lists path too, from now on, while it exists and is not one of the system's ports.
    void addNamedPath(const QString &path) override;

private:
    QList<SerialPortDescription> ports() const;

    mutable QMutex mMutex;
    // In the order named; the set answers "named already?" without a walk through the list.
    QStringList mNamedPaths;
    QSet<QString> mNamedPathSet;
};
