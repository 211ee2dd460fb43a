#pragma once

#include "settings/PreferClass.h"
#include "settings/SerialPortInfo.h"

#include <optional>

// The preferences the link reads, as a value that crosses to the link's thread with a request:
// the chosen port and how it is connected.
struct LinkPreferences
{
    std::optional<SerialPortInfo> mPortInfo;
    bool mNotAutoDisconnect = false;
    qint32 mConnectType = 0;
    qint32 mWirelessWriteSize = 1;

    static LinkPreferences From(const PreferClass *pref)
    {
        LinkPreferences out;
        if (pref) {
            out.mPortInfo = pref->mPortInfo;
            out.mNotAutoDisconnect = pref->mNotAutoDisconnect;
            out.mConnectType = pref->mConnectType;
            out.mWirelessWriteSize = pref->mWirelessWriteSize;
        }
        return out;
    }
    void ApplyTo(PreferClass &pref) const
    {
        pref.mPortInfo = mPortInfo;
        pref.mNotAutoDisconnect = mNotAutoDisconnect;
        pref.mConnectType = mConnectType;
        pref.mWirelessWriteSize = mWirelessWriteSize;
    }
};
