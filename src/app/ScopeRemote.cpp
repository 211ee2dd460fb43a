/*
 * Joins one scope window to an MQTT broker in both directions. Watch makes a subscriber whose
 * signals become calls on the scope for channels, cycles, markers and status, until the scope's
 * remoteEnded drops it. The other way, a run started with a publish URL set gets a publisher of
 * its own, fed by the run's cycles, the markers and the loss of the port, with mWall turning run
 * times into wall clock times. When the run stops, its publisher is let go to send what is still
 * queued.
 */
#include "ScopeRemote.h"

#include "acquisition/AcquisitionRun.h"
#include "platform/MicroClock.h"
#include "scope/ScopeWindow.h"

namespace {

// How long the end of a published run waits for what is still queued to reach the broker.
constexpr int cFinishMs = 5000;

}

ScopeRemote::ScopeRemote(ScopeWindow &scope, QObject *parent)
    : QObject(parent), mScope(&scope)
{
    // BeginRemote may bring this signal while Watch is still running, so the old subscriber is
    // gone before the new one is made.
    connect(&scope, &ScopeWindow::remoteEnded, this, &ScopeRemote::stopWatching);
    AcquisitionRun &run = scope.Acquisition();
    connect(&run, &AcquisitionRun::runStarted, this, &ScopeRemote::runStarted);
    connect(&run, &AcquisitionRun::runStopped, this, &ScopeRemote::runStopped);
    // This connection and the two below last as long as this object, not one run, so each tests
    // for a publisher: there is none between runs or while a run is not published.
    connect(&run, &AcquisitionRun::cycleTaken, this, [this](const AcquisitionCycle &cycle) {
        if (mPublisher)
            mPublisher->PublishCycle(cycle, mWall.Ns(cycle.mTime));
    });
    connect(&scope, &ScopeWindow::markerTaken, this, [this](const QString &note, double micros) {
        if (mPublisher)
            mPublisher->PublishMarker(note, mWall.Ns(micros));
    });
    // The handler takes no time from the signal; the marker gets the present reading of the clock
    // that mWall was started from.
    connect(&run, &AcquisitionRun::portAway, this, [this] {
        if (mPublisher)
            mPublisher->PublishMarker(ScopeMarker::PortGapNote(), mWall.Ns(Platform::microClock().nowMicros()));
    });
}

ScopeRemote::~ScopeRemote() = default;

// The URL is checked first, so a bad one leaves a remote already being watched as it is. When the
// scope refuses, error is not touched and the caller can tell the two cases apart.
bool ScopeRemote::Watch(const QString &url, QString &error)
{
    const MqttEndpoint endpoint = MqttEndpoint::Make(url);
    if (!endpoint.IsValid()) {
        error = endpoint.mError;
        return false;
    }
    // The scope asks before a run not saved is lost, ends its own run and says remoteEnded for a
    // remote one it was watching.
    if (!mScope || !mScope->BeginRemote(endpoint.mUrl.Text()))
        return false;
    mSubscriber = std::make_unique<MqttSubscriber>(endpoint);
    mRemoteNumber = 0;
    mRemoteOffline = false;
    ScopeWindow *scope = mScope;
    const QString source = endpoint.mUrl.Text();
    connect(mSubscriber.get(), &MqttSubscriber::Connected, this, [scope, source] {
        if (scope)
            scope->SetRemoteStatus(QStringLiteral("ブローカーにつながりました。リモートの記録を待っています... (%1)").arg(source));
    });
    connect(mSubscriber.get(), &MqttSubscriber::ConnectionFailed, this, [scope](const QString &message) {
        if (scope)
            scope->SetRemoteStatus(message);
    });
    connect(mSubscriber.get(), &MqttSubscriber::ChannelsChanged, this, [scope](const RemotePayload::Channels &channels) {
        if (scope)
            scope->SetRemoteChannels(channels.mProfile.mChannels, channels.mProfile.mIntervalMs);
    });
    connect(mSubscriber.get(), &MqttSubscriber::CyclesReceived, this, &ScopeRemote::cyclesReceived);
    // Marker times come in ns and go to the scope in µs, as the cycle times do: 2500000 becomes
    // 2500.0.
    connect(mSubscriber.get(), &MqttSubscriber::MarkersReceived, this, [scope](const QList<RemotePayload::Marker> &markers) {
        for (const RemotePayload::Marker &marker : markers) {
            if (scope)
                scope->AddRemoteMarker(marker.mNote, double(marker.mNs) / 1000.0);
        }
    });
    connect(mSubscriber.get(), &MqttSubscriber::StatusChanged, this, [this, scope](RemotePayload::Status status) {
        // A status other than Offline clears the flag but writes no text; the next cycles then
        // empty the status line.
        mRemoteOffline = status == RemotePayload::Status::Offline;
        if (scope && mRemoteOffline)
            scope->SetRemoteStatus(MqttSubscriber::OfflineText());
    });
    // Started last, with the signals connected and the counters reset.
    mSubscriber->Start();
    return true;
}

void ScopeRemote::cyclesReceived(const QList<RemotePayload::Cycle> &cycles)
{
    if (!mScope)
        return;
    for (const RemotePayload::Cycle &received : cycles) {
        AcquisitionCycle cycle;
        // Counts the cycles as they arrive, from 1 after each Watch, so one lost on the way leaves
        // no gap in the numbers.
        cycle.mNumber = ++mRemoteNumber;
        // µs since the epoch: a double keeps them to a quarter of a µs.
        cycle.mTime = double(received.mNs) / 1000.0;
        for (const RemotePayload::Value &value : received.mValues)
            cycle.mReadings.append(AcquisitionReading{value.mTaken, value.mRaw, cycle.mTime});
        mScope->AddRemoteCycle(cycle);
    }
    // Cycles after "offline": the recording has begun again.
    if (!mRemoteOffline)
        mScope->SetRemoteStatus(QString());
}

void ScopeRemote::stopWatching()
{
    mSubscriber.reset();
}

// A run without a publish URL passes through here untouched. A bad URL is reported in the publish
// state, and the run goes on unpublished.
void ScopeRemote::runStarted()
{
    if (!mScope || mScope->PublishUrl().isEmpty())
        return;
    const MqttEndpoint endpoint = MqttEndpoint::Make(mScope->PublishUrl());
    if (!endpoint.IsValid()) {
        mScope->SetPublishState(QStringLiteral("送信しません: ") + endpoint.mError);
        return;
    }
    mPublisher = std::make_unique<MqttPublisher>(endpoint);
    // The interval goes out in ms: 500000 becomes 500.0.
    mPublisher->SetChannels(mScope->Channels(), mScope->Acquisition().mInterval / 1000.0);
    ScopeWindow *scope = mScope;
    const QString target = endpoint.mUrl.Text();
    connect(mPublisher.get(), &MqttPublisher::Connected, this, [scope, target] {
        if (scope)
            scope->SetPublishState(QStringLiteral("送信中: %1").arg(target));
    });
    connect(mPublisher.get(), &MqttPublisher::ConnectionFailed, this, [scope](const QString &message) {
        if (scope)
            scope->SetPublishState(message + QStringLiteral(" (取得は続けます)"));
    });
    // Tied afresh for each published run, before a cycle or marker of it has to be converted.
    mWall.Start(Platform::microClock().nowMicros());
    // Set before Start, so that it cannot overwrite what Connected or ConnectionFailed reports.
    mScope->SetPublishState(QStringLiteral("ブローカーに接続しています... (%1)").arg(target));
    mPublisher->Start();
}

// Releasing the publisher empties mPublisher at once: later markers are not sent, IsPublishing
// turns false, and a new run can start while the old one is still sending.
void ScopeRemote::runStopped()
{
    if (!mPublisher)
        return;
    // The publisher goes once what waits has gone out (or the time is up); a new run gets its own.
    MqttPublisher *publisher = mPublisher.release();
    // The parent now owns it, so it is deleted with this object if Finished has not come by then.
    publisher->setParent(this);
    ScopeWindow *scope = mScope;
    connect(publisher, &MqttPublisher::Finished, this, [publisher, scope] {
        if (scope)
            scope->SetPublishState(publisher->GetCounts().Text());
        // The publisher is the sender of the signal being handled, so it is deleted later rather
        // than here.
        publisher->deleteLater();
    });
    publisher->Finish(cFinishMs);
}
