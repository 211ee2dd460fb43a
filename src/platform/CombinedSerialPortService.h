#pragma once

#include "SerialPortService.h"

#include <QString>

// The system's ports followed by the ports of a second service (a simulated board), listed
// under a name of their own so that nobody takes them for hardware. A port control routes to the
// service whose port it is attached to, by the attached name; it may be made before it knows.
class CombinedSerialPortService final : public SerialPortService
{
public:
    // extraName replaces all three names of every port of extra; both services stay the caller's.
    CombinedSerialPortService(SerialPortService &system, SerialPortService &extra, const QString &extraName);

    int portCount() const override;
    SerialPortDescription portAt(int index) const override;
    std::unique_ptr<SerialPort> createPort() override;
    void addNamedPath(const QString &path) override;

    // How the extra service's port is listed.
    SerialPortDescription extraPort() const { return {mExtraName, mExtraName, mExtraName}; }
    bool isExtra(const SerialPortDescription &port) const { return port.mName == mExtraName; }

    SerialPortService &system() { return mSystem; }
    SerialPortService &extra() { return mExtra; }

private:
    SerialPortService &mSystem;
    SerialPortService &mExtra;
    QString mExtraName;
};
