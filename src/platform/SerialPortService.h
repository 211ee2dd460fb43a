#pragma once

#include "SerialPortDescription.h"

#include <memory>

class SerialPort;

// The system's list of serial ports and the factory of port controls.
class SerialPortService
{
public:
    virtual ~SerialPortService() = default;

    virtual int portCount() const = 0;
    // index 0 .. portCount() - 1, in the platform's order.
    virtual SerialPortDescription portAt(int index) const = 0;
    // A new, closed port control; attach a description before opening it.
    virtual std::unique_ptr<SerialPort> createPort() = 0;
    // A device path the user named (typed, or stored in the preferences): listed from now on
    // where the platform does not list it by itself.
    virtual void addNamedPath(const QString &path) { Q_UNUSED(path); }
};

namespace Platform {
// The service the program uses. Tests and the demo mode may install their own; the caller keeps
// ownership of what it installs. Never null: without an installed one, the system's service.
SerialPortService &serialPortService();
void setSerialPortService(SerialPortService *service);
}
