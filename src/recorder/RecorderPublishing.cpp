#include "RecorderPublishing.h"

#include "mqtt/MqttChannel.h"

#include <chrono>
#include <cmath>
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
    QList<MqttChannel> published;
    for (const ScopeChannel &channel : std::as_const(described)) {
        MqttChannel c = MqttChannel::OfTarget(channel.mTarget);
        c.mConverted = channel.HasConversion();
        c.mScale = channel.mScale;
        c.mOffset = channel.mOffset;
        published << c;
    }
    mPublisher->SetChannels(published, ScopeProfile::Of(described, intervalMs));

    connect(mPublisher.get(), &MqttPublisher::Connected, this, [this] {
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
    mWallAtStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    mRunAtStartMicros = runClockMicros;
    mPublisher->Start();
}

qint64 RecorderPublishing::wallNs(double runMicros) const
{
    return mWallAtStartNs + qint64(std::llround((runMicros - mRunAtStartMicros) * 1000.0));
}

void RecorderPublishing::Cycle(const AcquisitionCycle &cycle)
{
    // The cycle's time is its first answer's arrival; a cycle without answers makes no line.
    mPublisher->PublishCycle(cycle, wallNs(cycle.mTime));
}

void RecorderPublishing::Marker(const QString &note, double runMicros)
{
    mPublisher->PublishMarker(note, wallNs(runMicros));
}

void RecorderPublishing::Finish()
{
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
    const MqttPublisher::Counts counts = mPublisher->GetCounts();
    return QStringLiteral("MQTT: 送信した行: %1, 送れなかった行: %2, 待ちきれず捨てた行: %3\n")
        .arg(counts.mPublished)
        .arg(counts.mWaiting)
        .arg(counts.mDropped);
}
