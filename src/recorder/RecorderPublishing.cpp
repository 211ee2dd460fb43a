/*
 * Passes a run's cycles and markers on to an MQTT publisher and turns the publisher's signals into
 * sentences for the person. The constructor fixes the channels and wires the signals. Start comes
 * before the first Cycle or Marker, since both take their wall-clock stamp from mWall, which Start
 * sets going.
 */
#include "RecorderPublishing.h"

#include <utility>

RecorderPublishing::RecorderPublishing(const MqttEndpoint &endpoint, const QList<AcquisitionTarget> &targets,
                                       const QList<ScopeChannel> &channels, double intervalMs,
                                       std::function<void(const QString &)> say, QObject *parent)
    : QObject(parent), mPublisher(std::make_unique<MqttPublisher>(endpoint)), mSay(std::move(say))
{
    // Without a profile each target is a channel of its own, named by it.
    QList<ScopeChannel> described = channels;
    if (described.isEmpty()) {
        for (qsizetype t = 0; t < targets.size(); ++t)
            described << ScopeChannel::OfTarget(targets.at(t), int(t));
    }
    mPublisher->SetChannels(described, intervalMs);

    connect(mPublisher.get(), &MqttPublisher::Connected, this, [this] {
        // mLost is read here before it is cleared below, so a connection that follows a failure is
        // told as a reconnection and one without a failure before it as a plain connection.
        mSay(mLost ? QStringLiteral("ブローカーにふたたび接続しました: %1 (待っていた行を送ります)").arg(mPublisher->Url().Text())
                   : QStringLiteral("ブローカーに接続しました: %1").arg(mPublisher->Url().Text()));
        mLost = false;
    });
    connect(mPublisher.get(), &MqttPublisher::ConnectionFailed, this, [this](const QString &message) {
        mLost = true;
        mSay(message + QStringLiteral(" (ファイルへの記録は続けます)"));
    });
    connect(mPublisher.get(), &MqttPublisher::Finished, this, &RecorderPublishing::finished);
}

RecorderPublishing::~RecorderPublishing() = default;

void RecorderPublishing::Start(double runClockMicros)
{
    mWall.Start(runClockMicros);
    mPublisher->Start();
}

void RecorderPublishing::Cycle(const AcquisitionCycle &cycle)
{
    // The cycle's time is its first answer's arrival; a cycle without answers makes no line.
    mPublisher->PublishCycle(cycle, mWall.Ns(cycle.mTime));
}

void RecorderPublishing::Marker(const QString &note, double runMicros)
{
    // runMicros has to be on the same clock as the runClockMicros given to Start, or the marker's
    // stamp would not line up with the cycles.
    mPublisher->PublishMarker(note, mWall.Ns(runMicros));
}

void RecorderPublishing::Finish()
{
    // The first call sets the flag and goes on; a later one finds it already true and returns, so
    // the publisher is told to finish only once.
    if (std::exchange(mFinishing, true))
        return;
    mPublisher->Finish(cFinishMs);
}

bool RecorderPublishing::IsFinished() const
{
    return mPublisher->IsFinished();
}

QString RecorderPublishing::CountsText() const
{
    return QStringLiteral("MQTT: ") + mPublisher->GetCounts().Text() + u'\n';
}
