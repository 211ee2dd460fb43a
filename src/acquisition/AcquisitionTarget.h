#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One thing the engine asks the board for: a status payload or one SRAM byte.
struct AcquisitionTarget
{
    // As the target list writes it: "AD 0", "SRAM 0x0530", "IN 12".
    QString mName;
    // True: "STATUS_COMMAND" with mCmd; false: the SRAM byte at mAddress.
    bool mControllerData = true;
    QByteArray mCmd;
    qint32 mAddress = 0;
    // Largest value the target can give: 255, or 1 for a one-bit input.
    qint32 mMaxValue = 255;

    bool operator==(const AcquisitionTarget &) const = default;
};
