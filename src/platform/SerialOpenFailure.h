#pragma once

#include <QString>

// Why a serial port did not open, as far as the system tells, so that the person learns which
// (busy, no permission, not there) and what to do about it.
namespace SerialOpenFailure {

enum Kind { cNone, cBusy, cNoPermission, cNotFound, cNotSerial, cOther };
// What the port control said of its failure.
enum class PortError { cNotFound, cPermission, cOther };

// The device as it is after a failed open.
struct Device
{
    bool mExists = false;
    bool mAccessible = false;   // readable and writable by this user
    bool mCharacterDevice = false;
};

Device Look(const QString &path);
// The port control says "permission" both for a port that another program holds and for a user
// without the right to it; the device tells the two apart.
Kind Classify(const Device &device, PortError error);
// The reason in the program's words, naming the port, with what to do; empty for cNone.
QString Text(Kind kind, const QString &port);

}
