// A publishing recorder in miniature for the last-will test: publishes a cycle of "AD 0" every
// 20 ms to the URL it is given, says "connected" on its standard output when the broker took it,
// and runs until it is killed.

#include "acquisition/AcquisitionSettings.h"
#include "mqtt/MqttPublisher.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: mqtt_publish_child URL\n", stderr);
        return 2;
    }
    const MqttEndpoint endpoint = MqttEndpoint::Make(QString::fromLocal8Bit(argv[1]));
    if (!endpoint.IsValid()) {
        std::fprintf(stderr, "%s\n", qPrintable(endpoint.mError));
        return 2;
    }
    MqttPublisher publisher(endpoint);
    MqttChannel channel;
    channel.mTarget = QStringLiteral("AD 0");
    AcquisitionTarget target;
    AcquisitionSettings::TargetOfName(channel.mTarget, QString(), target);
    const ScopeProfile profile = ScopeProfile::Of({ScopeChannel::OfTarget(target, 0)}, 20.0);
    publisher.SetChannels({channel}, profile);
    QObject::connect(&publisher, &MqttPublisher::Connected, [] {
        std::fputs("connected\n", stdout);
        std::fflush(stdout);
    });
    quint8 value = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        AcquisitionCycle cycle;
        cycle.mReadings = {AcquisitionReading{true, value++, 0.0}};
        publisher.PublishCycle(cycle, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch()).count());
    });
    timer.start(20);
    publisher.Start();
    return app.exec();
}
