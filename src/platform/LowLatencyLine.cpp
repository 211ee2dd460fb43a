/*
 * Turns on a serial line's low-latency flag and later puts the former flags back. Engage reads the
 * flags through access() and saves them only if it changed them; Release writes back just what was
 * saved, so it needs the same line's descriptor, still open. SetAccess can put another object in
 * place of the one that makes the ioctl calls. Off Linux the flag is 0 and Engage only clears its
 * state.
 */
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
        const int error = read(fd, serial);
        flags = serial.flags;
        return error;
#else
        Q_UNUSED(fd);
        Q_UNUSED(flags);
        return ENOTTY;
#endif
    }

    int WriteFlags(int fd, int flags) override
    {
#ifdef Q_OS_LINUX
        // The other settings go back as they are.
        serial_struct serial{};
        if (const int error = read(fd, serial))
            return error;
        serial.flags = flags;
        return ::ioctl(fd, TIOCSSERIAL, &serial) == 0 ? 0 : errno;
#else
        Q_UNUSED(fd);
        Q_UNUSED(flags);
        return ENOTTY;
#endif
    }

private:
#ifdef Q_OS_LINUX
    static int read(int fd, serial_struct &serial) { return ::ioctl(fd, TIOCGSERIAL, &serial) == 0 ? 0 : errno; }
#endif
};

// Not owned: the installed object must stay alive until SetAccess replaces it or passes null,
// which brings SystemAccess back.
LowLatencyLine::Access *gInstalledAccess = nullptr;

LowLatencyLine::Access &access()
{
    static SystemAccess system;
    return gInstalledAccess ? *gInstalledAccess : system;
}

// Shared by all lines, so a refusal is logged once in the process and not at each open.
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
    mOn = false;
    const int flag = LowLatencyFlag();
    int flags = 0;
    if (fd < 0 || flag == 0 || access().ReadFlags(fd, flags) != 0)
        return;
    // The flag was on before, so nothing is saved and Release leaves it on.
    if (flags & flag) {
        mOn = true;
        return;
    }
    const int error = access().WriteFlags(fd, flags | flag);
    if (error == 0) {
        mSavedFlags = flags;
        mOn = true;
        return;
    }
    if ((error == EPERM || error == EACCES) && !gPermissionLogged) {
        gPermissionLogged = true;
        qCInfo(lcLowLatency) << "the low-latency mode of the serial line was refused; answers may come late";
    }
}

void LowLatencyLine::Release(int fd)
{
    mOn = false;
    if (!mSavedFlags)
        return;
    const int flags = *mSavedFlags;
    // Emptied before the write, so a second Release writes nothing.
    mSavedFlags.reset();
    if (fd >= 0)
        access().WriteFlags(fd, flags);
}

void LowLatencyLine::SetAccess(Access *installed)
{
    gInstalledAccess = installed;
}
