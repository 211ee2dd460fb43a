#include "LatencyTimer.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// The file holds a number of milliseconds and a line end.
constexpr qint64 cMaxTimerFileBytes = 32;

// The device's own name: a by-id link leads to ttyUSB0.
QString deviceName(const QString &devicePath)
{
    const QString canonical = QFileInfo(devicePath).canonicalFilePath();
    return QFileInfo(canonical.isEmpty() ? devicePath : canonical).fileName();
}

// The timer in ms; none when the device has no such file (a pseudo-terminal, a driver without it).
std::optional<int> readTimer(const QString &devicePath, const QString &sysfsRoot)
{
    const QString name = deviceName(devicePath);
    if (name.isEmpty())
        return std::nullopt;
    QFile file(sysfsRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device/latency_timer"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int ms = file.read(cMaxTimerFileBytes).trimmed().toInt(&ok);
    if (!ok || ms < 0)
        return std::nullopt;
    return ms;
}

}

namespace LatencyTimer {

QString SystemRoot()
{
    return QStringLiteral("/sys");
}

QString Note(const QString &devicePath, bool lowLatencyOn, const QString &sysfsRoot)
{
    if (lowLatencyOn)
        return {};
    const std::optional<int> ms = readTimer(devicePath, sysfsRoot);
    if (!ms || *ms <= 1)
        return {};
    const QString name = deviceName(devicePath);
    return QStringLiteral("USB シリアル変換器 %1 のレイテンシタイマーが %2 ms です（低レイテンシモードにできませんでした）。"
                          "応答が 1 バイトごとに最大 %2 ms 遅れ、取得が遅くなります。次のコマンドで 1 ms にできます:\n"
                          "echo 1 | sudo tee /sys/bus/usb-serial/devices/%1/latency_timer")
        .arg(name)
        .arg(*ms);
}

}
