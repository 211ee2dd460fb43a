#pragma once

// What the benchmarks that run the engine against a board share: a link and an engine on one
// port, and a run waited for with a bound.

#include "acquisition/AcquisitionEngine.h"
#include "acquisition/AcquisitionRun.h"
#include "acquisition/AcquisitionSettings.h"
#include "link/Module1.h"
#include "link/TransSepaWindow.h"
#include "platform/MicroClock.h"
#include "platform/QtSerialPortService.h"
#include "settings/PreferClass.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>

// The engine's settings for a target row at an interval and a stop count.
inline void setUp(AcquisitionEngine &engine, int row, double intervalMs, quint32 count)
{
    const AcquisitionSettings::TargetRequest request = AcquisitionSettings::TargetRowRequest(row, QString());
    engine.mCmd = request.mCmd;
    engine.mControllerData = request.mControllerData;
    engine.mAddress = request.mAddress;
    engine.mMaxValue = request.mMaxValue;
    engine.mInterval = intervalMs * 1000.0;
    engine.mTotal = count;
}

// Waits for the run's stop, for at most twenty minutes: of an engine, or of a window's run.
template <typename Run>
inline bool waitForStop(Run &engine, const std::function<void()> &start)
{
    QEventLoop loop;
    QObject::connect(&engine, &Run::runStopped, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, &engine, start);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(20 * 60 * 1000);
    loop.exec();
    return !engine.IsRunning();
}

// A link and an engine on one port, with the preferences in memory.
struct Rig
{
    explicit Rig(SerialPortService &ports, const SerialPortDescription &port)
    {
        pref.mPortInfo = SerialPortInfo(port);
        gPref = &pref;
        link = std::make_unique<TransSepaWindow>(ports);
        engine = std::make_unique<AcquisitionEngine>(Platform::microClock());
    }
    ~Rig()
    {
        engine.reset();
        link.reset();
        gPref = nullptr;
    }

    // Runs the target row for count samples at intervalMs; false when it did not finish.
    bool run(int row, double intervalMs, quint32 count)
    {
        setUp(*engine, row, intervalMs, count);
        engine->mShowAD = false;
        return waitForStop(*engine, [this] { engine->AcquisitionPB_Action(); })
            && engine->mData.UBound() == qint64(count);
    }

    PreferClass pref{QString()};
    std::unique_ptr<TransSepaWindow> link;
    std::unique_ptr<AcquisitionEngine> engine;
};

// The port at path, named to the system's port service, which does not list pseudo-terminals.
inline SerialPortDescription devicePort(QtSerialPortService &ports, const QString &path)
{
    ports.addNamedPath(path);
    return {path, path, path};
}
