#include "LowLatencyLine.h"

#include <QLoggingCategory>

#include <cerrno>

#ifdef Q_OS_LINUX
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

Q_LOGGING_CATEGORY(lcLowLatency, "marnook.serial.latency")

namespace {

class SystemAccess final : public LowLatencyLine::Access
{
public:
    int ReadFlags(int fd, int &flags) override
    {
#ifdef Q_OS_LINUX
        serial_struct serial{};
        if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
            return errno;
        flags = serial.flags;
        return 0;
#else
        Q_UNUSED(fd);
        Q_UNUSED(flags);
        return ENOTTY;
#endif
    }

    int WriteFlags(int fd, int flags) override
    {
#ifdef Q_OS_LINUX
        serial_struct serial{};
        if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
            return errno;
        serial.flags = flags;
        if (::ioctl(fd, TIOCSSERIAL, &serial) != 0)
            return errno;
        return 0;
#else
        Q_UNUSED(fd);
        Q_UNUSED(flags);
        return ENOTTY;
#endif
    }
};

LowLatencyLine::Access *gInstalledAccess = nullptr;

LowLatencyLine::Access &access()
{
    static SystemAccess system;
    return gInstalledAccess ? *gInstalledAccess : system;
}

bool gPermissionLogged = false;

}

int LowLatencyLine::LowLatencyFlag()
{
#ifdef Q_OS_LINUX
    return int(ASYNC_LOW_LATENCY);
#else
    return 0;
#endif
}

void LowLatencyLine::Engage(int fd)
{
    mSavedFlags.reset();
    const int flag = LowLatencyFlag();
    int flags = 0;
    if (fd < 0 || flag == 0 || access().ReadFlags(fd, flags) != 0 || (flags & flag))
        return;
    const int error = access().WriteFlags(fd, flags | flag);
    if (error == 0) {
        mSavedFlags = flags;
        return;
    }
    if ((error == EPERM || error == EACCES) && !gPermissionLogged) {
        gPermissionLogged = true;
        qCInfo(lcLowLatency) << "the low-latency mode of the serial line was refused; answers may come late";
    }
}

void LowLatencyLine::Release(int fd)
{
    if (!mSavedFlags)
        return;
    const int flags = *mSavedFlags;
    mSavedFlags.reset();
    if (fd >= 0)
        access().WriteFlags(fd, flags);
}

void LowLatencyLine::SetAccess(Access *installed)
{
    gInstalledAccess = installed;
}
