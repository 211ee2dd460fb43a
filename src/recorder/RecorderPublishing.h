#pragma once

#include "acquisition/AcquisitionCycle.h"
#include "acquisition/AcquisitionTarget.h"
#include "scope/ScopeChannel.h"
#include "scope/ScopeProfile.h"
#include "mqtt/MqttEndpoint.h"
#include "mqtt/MqttPublisher.h"
#include "mqtt/RunWallClock.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// The recorder's side of publishing a run to a broker: the channels of the run described once,
// each cycle and marker stamped with the wall clock, and at the end what was sent. The file is the
// record: a broker that cannot be reached is said, tried again, and never stops the run.
class RecorderPublishing : public QObject
{
    Q_OBJECT

public:
    // How long the end waits for what is still queued to reach the broker.
    static constexpr int cFinishMs = 5000;

    // say tells the person (in Japanese) how the broker is doing.
    RecorderPublishing(const MqttEndpoint &endpoint, const QList<AcquisitionTarget> &targets,
                       const QList<ScopeChannel> &channels, double intervalMs, std::function<void(const QString &)> say,
                       QObject *parent = nullptr);
    ~RecorderPublishing() override;

    // runClockMicros: the run's clock now, so that the run's times can be told as wall-clock times.
    void Start(double runClockMicros);
    void Cycle(const AcquisitionCycle &cycle);
    void Marker(const QString &note, double runMicros);
    // Sends what waits for at most cFinishMs, then says goodbye; finished follows.
    void Finish();
    bool IsFinished() const;
    // The end block's line: published, waiting and dropped lines.
    QString CountsText() const;

Q_SIGNALS:
    void finished();

private:
    std::unique_ptr<MqttPublisher> mPublisher;
    std::function<void(const QString &)> mSay;
    RunWallClock mWall;
    bool mFinishing = false;
    bool mLost = false;
};
