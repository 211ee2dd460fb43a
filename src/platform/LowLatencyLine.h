#pragma once

#include <optional>

// Asks the kernel to hand received bytes over at once instead of gathering them first. USB serial
// adapters otherwise hold answers for their latency timer (16 ms by default), which in a lock-step
// protocol costs that much per answered byte. The flags found at open are put back at close.
class LowLatencyLine
{
public:
    // The kernel's side, replaceable in tests. Each call returns 0 or an errno value.
    class Access
    {
    public:
        virtual ~Access() = default;
        virtual int ReadFlags(int fd, int &flags) = 0;
        virtual int WriteFlags(int fd, int flags) = 0;
    };

    // The low-latency flag as the kernel numbers it.
    static int LowLatencyFlag();

    // On a freshly opened line. A device without the request (a pseudo-terminal) is left as it is,
    // silently; a refusal for permission is logged once per process.
    void Engage(int fd);
    // Before the line closes: the flags found by Engage, if it changed them.
    void Release(int fd);
    // The line is in low-latency mode since Engage: set by it, or found so.
    bool IsOn() const { return mOn; }

    // The system's access (ioctl); tests install their own. The caller keeps ownership; null
    // restores the system's.
    static void SetAccess(Access *access);

private:
    std::optional<int> mSavedFlags;
    bool mOn = false;
};
