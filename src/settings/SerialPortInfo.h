/*
 * Copies a port's name and driver names out of a SerialPortDescription, as the three strings
 * PreferClass saves and loads.
 */
#pragma once

#include "platform/SerialPortDescription.h"

#include <QString>

// The settings record of one serial port.
class SerialPortInfo
{
public:
    SerialPortInfo() = default;
    explicit SerialPortInfo(const SerialPortDescription &port)
        : mName(port.mName), mInputDriverName(port.mInputDriverName), mOutputDriverName(port.mOutputDriverName)
    {
    }

    QString mName;
    QString mInputDriverName;
    QString mOutputDriverName;
};
