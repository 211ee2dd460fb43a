#pragma once

#include <QString>

// A USB serial adapter's latency timer: how long it holds received bytes before handing them
// over, in a lock-step protocol that long for every answer. Linux shows it as
// <sysfs>/class/tty/<name>/device/latency_timer, <name> the device file's name once links (such
// as /dev/serial/by-id/...) are followed. The sysfs folder is given, so that a test can lay one out.
namespace LatencyTimer {

// The system's sysfs folder.
QString SystemRoot();
// What the person is told, once, when the adapter holds answers back: its timer is above 1 ms and
// the line's low-latency mode is not on (refused, or the driver has none), with the figure and
// the command that sets it to 1 ms. Empty otherwise.
QString Note(const QString &devicePath, bool lowLatencyOn, const QString &sysfsRoot);

}
