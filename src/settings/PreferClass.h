#pragma once

#include "SerialPortInfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTextStream;

// The communication settings, kept in "<preferences>/Velkor Utilities/<name>/<name>.Pref".
// Every failure is silent: the store then works in memory with what it holds.
class PreferClass
{
public:
    // Sets the defaults, locates the file and writes the default file if there is none.
    explicit PreferClass(const QString &storeName);
    ~PreferClass();

    void WriteData();
    void SetPortInfo(const SerialPortDescription &port);
    void ReadData();
    // The folder of the file, created if missing; empty when none can be had.
    static QString GetPreferFolder(const QString &storeName);

    // Empty when no port is chosen.
    std::optional<SerialPortInfo> mPortInfo;
    // Empty when no folder for the file could be had.
    QString mFile;
    bool mNotAutoDisconnect = false;
    qint32 mConnectType = 0;
    qint32 mWirelessWriteSize = 1;
    QStringList mRBTReqestOpcode;
    QStringList mRBTReqestData;

private:
    void WriteBoolean(bool value);
    bool ReadBoolean();

    // Open only during a save or a load.
    QTextStream *mTos = nullptr;
    QTextStream *mTis = nullptr;
};
