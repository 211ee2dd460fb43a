// Whatever the preferences file holds: the reader gives defaults or the file's values, never
// crashes, reads no further than its cap, and what it then saves loads back to the same values.

#include "FakeSerialPort.h"
#include "FuzzSupport.h"
#include "TestEnvironment.h"
#include "platform/SerialPortService.h"
#include "settings/PreferClass.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cstdint>

namespace {

bool sameSettings(const PreferClass &a, const PreferClass &b)
{
    const bool samePort = a.mPortInfo.has_value() == b.mPortInfo.has_value()
        && (!a.mPortInfo
            || (a.mPortInfo->mName == b.mPortInfo->mName && a.mPortInfo->mInputDriverName == b.mPortInfo->mInputDriverName
                && a.mPortInfo->mOutputDriverName == b.mPortInfo->mOutputDriverName));
    return samePort && a.mNotAutoDisconnect == b.mNotAutoDisconnect && a.mConnectType == b.mConnectType
        && a.mWirelessWriteSize == b.mWirelessWriteSize && a.mRBTReqestOpcode == b.mRBTReqestOpcode
        && a.mRBTReqestData == b.mRBTReqestData;
}

TestEnvironment *gEnv = nullptr;

}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*=false"));
    // Every save ends in a sync to disk. The test environment's preferences folder lies under the
    // home folder.
    qputenv("HOME", QFile::encodeName(scratchFolder().path()));
    // Keeps none of the paths the store names, so that runs do not pile them up.
    static FakeSerialPortService service;
    Platform::setSerialPortService(&service);
    static TestEnvironment env(QStringLiteral("MarnookFuzz"));
    gEnv = &env;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = gEnv->mPref->mFile;
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the file");
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    PreferClass first(QStringLiteral("MarnookFuzz"));
    first.ReadData();
    require(first.mRBTReqestOpcode.size() == first.mRBTReqestData.size(), "request lists of different lengths");
    // Every request takes at least one line end of the file, or the end of it.
    require(first.mRBTReqestOpcode.size() <= qsizetype(size) + 1, "more requests than the file has lines");

    // A file written by the program loads back to the same values.
    first.WriteData();
    PreferClass second(QStringLiteral("MarnookFuzz"));
    second.ReadData();
    require(sameSettings(first, second), "saved settings load back differently");
    return 0;
}
