#pragma once

#include <QMetaType>
#include <QString>

// One serial port as the system describes it. Ports are found again by name alone.
struct SerialPortDescription
{
    QString mName;
    QString mInputDriverName;
    QString mOutputDriverName;

    bool isNull() const { return mName.isEmpty(); }
    friend bool operator==(const SerialPortDescription &, const SerialPortDescription &) = default;
};

Q_DECLARE_METATYPE(SerialPortDescription)
