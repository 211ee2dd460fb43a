/*
 * Swaps in the combined port service on construction and takes it out again on destruction;
 * mPrevious must be set first, since mPorts is built from it.
 */
#include "DemoBoard.h"

#include "settings/PreferClass.h"

QString DemoBoard::PortName()
{
    return QStringLiteral("MR-C3024 シミュレーター (デモ)");
}

DemoBoard::DemoBoard()
    : mPrevious(Platform::serialPortService()), mPorts(mPrevious, mBoard, PortName())
{
    Platform::setSerialPortService(&mPorts);
}

DemoBoard::~DemoBoard()
{
    // A service installed by someone else in the meantime is left in place.
    if (&Platform::serialPortService() == &mPorts)
        Platform::setSerialPortService(&mPrevious);
}

void DemoBoard::PreselectPort(PreferClass &pref) const
{
    if (!pref.mPortInfo)
        pref.mPortInfo = SerialPortInfo(Port());
}
