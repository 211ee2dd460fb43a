#pragma once

#include "SimSerialPortService.h"
#include "platform/CombinedSerialPortService.h"

#include <QString>

class PreferClass;

// The built-in simulated board of the demo mode: while it exists, the program's port list is the
// system's ports followed by the simulator, so that the whole program can be tried without a board.
class DemoBoard
{
public:
    // The name the simulator is listed under (all three names): nobody takes it for hardware.
    static QString PortName();

    // Installs the combined list as the program's serial port service.
    DemoBoard();
    // Puts back the service that was there before.
    ~DemoBoard();
    DemoBoard(const DemoBoard &) = delete;
    DemoBoard &operator=(const DemoBoard &) = delete;

    SerialPortDescription Port() const { return mPorts.extraPort(); }
    // Chooses the simulator when no port is chosen yet; in memory only, the settings dialog's OK
    // is what saves a choice.
    void PreselectPort(PreferClass &pref) const;

    SimSerialPortService &Board() { return mBoard; }
    CombinedSerialPortService &Ports() { return mPorts; }

private:
    SerialPortService &mPrevious;
    SimSerialPortService mBoard;
    CombinedSerialPortService mPorts;
};
