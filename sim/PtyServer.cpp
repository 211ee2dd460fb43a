/*
 * Puts the simulated board on a pseudo-terminal. Host bytes read from the master go through mLine,
 * whose answers wait in mOutgoing until they are due, and both directions are logged. One loop in
 * run() does this, woken by input, by the next due time or by a stop signal.
 * installSignalHandlers() must come before run(), because it fills the mask ppoll uses, and open()
 * before makeLink(), because the link points at the device path. Times are µs since construction.
 */
#include "PtyServer.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPty, "marnook.sim.pty")

namespace {

// The number of the signal that asked for the end, 0 while none has. The handler does nothing but
// set it; the loops poll it.
volatile std::sig_atomic_t gStopSignal = 0;
// The signal mask from before the stop signals were blocked; ppoll restores it just for the length
// of a wait.
sigset_t gRunMask;

void onStopSignal(int signal)
{
    gStopSignal = signal;
}

qint64 monotonicNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Without raw mode the terminal would echo answers back, hold bytes until a newline and translate
// some of them. The speed set here does not pace anything: that comes from the due times in
// mOutgoing.
bool makeRaw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}

PtyServer::PtyServer(const BoardOptions &options)
    : mLine(options)
    , mStartNanos(monotonicNanos())
{
}

PtyServer::~PtyServer()
{
    if (mMaster >= 0)
        ::close(mMaster);
    if (mSlave >= 0)
        ::close(mSlave);
    if (mLog >= 0)
        ::close(mLog);
    if (!mLinkPath.isEmpty())
        ::unlink(QFile::encodeName(mLinkPath).constData());
}

void PtyServer::installSignalHandlers()
{
    struct sigaction sa{};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A write to a pipe whose reader has gone then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The signals are held except while waiting in ppoll, so none slips in between a check
    // and the wait.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    sigprocmask(SIG_BLOCK, &block, &gRunMask);
}

bool PtyServer::open(QString &error)
{
    // O_NONBLOCK makes a full line show up as EAGAIN in writeDue() and flood() rather than stall
    // the loop. grantpt and unlockpt must succeed before the slave can be opened.
    mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) {
        error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    char name[256] = {};
    if (ptsname_r(mMaster, name, sizeof name) != 0) {
        error = QStringLiteral("cannot name the pseudo-terminal: %1").arg(errnoText());
        return false;
    }
    mDevicePath = QString::fromLocal8Bit(name);
    // This end stays open so that the master sees no hang-up when a client closes the device, and
    // clients can come and go. waitForClientToRead() also asks it for the unread bytes.
    mSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mSlave < 0 || !makeRaw(mSlave)) {
        error = QStringLiteral("cannot set up %1: %2").arg(mDevicePath, errnoText());
        return false;
    }
    return true;
}

bool PtyServer::makeLink(const QString &linkPath, QString &error)
{
    // symlink() fails on a name that exists, so whatever stands there is removed first.
    const QByteArray path = QFile::encodeName(linkPath);
    ::unlink(path.constData());
    if (::symlink(QFile::encodeName(mDevicePath).constData(), path.constData()) != 0) {
        error = QStringLiteral("cannot link %1: %2").arg(linkPath, errnoText());
        return false;
    }
    // Set once the link stands; from then on the destructor removes it.
    mLinkPath = linkPath;
    return true;
}

bool PtyServer::openLog(const QString &path, QString &error)
{
    mLog = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (mLog < 0) {
        error = QStringLiteral("cannot write the log %1: %2").arg(path, errnoText());
        return false;
    }
    logNote("# marnook-boardsim byte log: <µs since start> <H host to board | B board to host> <byte in hex>");
    return true;
}

qint64 PtyServer::nowMicros() const
{
    return (monotonicNanos() - mStartNanos) / 1000;
}

// One write per line, so a reader sees every byte as soon as it has crossed.
void PtyServer::logByte(qint64 micros, bool fromHost, quint8 byte)
{
    if (mLog < 0)
        return;
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lld %c %02X\n", static_cast<long long>(micros),
                                fromHost ? 'H' : 'B', unsigned(byte));
    if (::write(mLog, line, size_t(n)) != n)
        qCWarning(lcPty) << "byte log write failed:" << errnoText();
}

// The caller supplies the leading "# ", by which BoardSimProcess tells notes from byte lines.
void PtyServer::logNote(const QByteArray &text)
{
    if (mLog < 0)
        return;
    const QByteArray line = text + '\n';
    if (::write(mLog, line.constData(), size_t(line.size())) != line.size())
        qCWarning(lcPty) << "byte log write failed:" << errnoText();
}

// Writes every answer byte that is due; false when the line is full and must be waited on.
bool PtyServer::writeDue(qint64 now)
{
    // Only the front is looked at, so answers keep their order even when a later one has an
    // earlier due time.
    while (!mOutgoing.empty() && mOutgoing.front().mDueMicros <= double(now)) {
        const char b = char(mOutgoing.front().mByte);
        // The log line goes first: a client that has read the byte must find it in the log.
        if (!mFrontLogged) {
            // A byte refused with EAGAIN stays at the front and is tried again; mFrontLogged keeps
            // it from being logged twice.
            mLastWriteMicros = nowMicros();
            logByte(mLastWriteMicros, false, quint8(b));
            mFrontLogged = true;
        }
        const ssize_t n = ::write(mMaster, &b, 1);
        if (n != 1) {
            if (errno == EAGAIN || errno == EINTR)
                return false;
            qCWarning(lcPty) << "write to the line failed:" << errnoText();
            // After any other error the queue is dropped and true returned, so run() does not wait
            // for room on a broken line.
            mOutgoing.clear();
            mFrontLogged = false;
            return true;
        }
        mOutgoing.pop_front();
        mFrontLogged = false;
    }
    return true;
}

void PtyServer::receive(qint64 now)
{
    // Up to 256 bytes share one time stamp; what is left over wakes the next ppoll at once.
    char buffer[256];
    const ssize_t n = ::read(mMaster, buffer, sizeof buffer);
    if (n <= 0)
        return;
    for (ssize_t i = 0; i < n; ++i) {
        const quint8 byte = quint8(buffer[i]);
        // The byte must be logged before its notes: BoardSimProcess::commands() ties notes to the
        // host byte just above them.
        logByte(now, true, byte);
        const LineReply reply = mLine.receive(byte, double(now));
        for (const LineByte &b : reply.mBytes)
            mOutgoing.push_back(b);
        for (const QByteArray &note : reply.mNotes)
            logNote("# " + note);
        // Only remembered here; run() acts on it once mOutgoing is empty, so answers already
        // queued still go out.
        if (reply.mHangUp)
            mHangUpPending = true;
    }
}

// A hang-up throws away what the client has not read yet, so its last answers get a moment to
// be taken: the terminal hands written bytes on a little later, then the queue must be empty.
// True while that moment lasts (two seconds at most).
bool PtyServer::waitForClientToRead()
{
    const qint64 now = nowMicros();
    // The first call fixes the deadline and later calls keep it; -1 means no wait has begun.
    if (mHangUpDeadline < 0)
        mHangUpDeadline = now + 2'000'000;
    int waiting = 0;
    // Within 20 ms of the last write an unread count of 0 proves nothing, as the bytes may still
    // be on their way to the slave.
    const bool settled = now >= mLastWriteMicros + 20'000;
    if (now >= mHangUpDeadline
        || (settled && (::ioctl(mSlave, FIONREAD, &waiting) != 0 || waiting == 0)))
        return false;
    ::usleep(2000);
    return true;
}

bool PtyServer::replug()
{
    // Unplugged: the device and its link are gone until the line comes back.
    ::close(mSlave);
    mSlave = -1;
    if (!mLinkPath.isEmpty())
        ::unlink(QFile::encodeName(mLinkPath).constData());
    const qint64 back = nowMicros() + std::llround(mReplugAfterMicros);
    // With no descriptors ppoll is a sleep that a stop signal can cut short. For 2,500,000 µs
    // left, the timeout is 2 s and 500,000,000 ns.
    while (gStopSignal == 0 && nowMicros() < back) {
        const qint64 micros = back - nowMicros();
        timespec timeout{time_t(micros / 1'000'000), long(micros % 1'000'000) * 1000};
        ppoll(nullptr, 0, &timeout, &gRunMask);
    }
    if (gStopSignal != 0)
        return false;
    QString error;
    const QString link = mLinkPath;
    // The new terminal may have another name, so the link is made again and the path printed
    // again.
    if (!open(error) || (!link.isEmpty() && !makeLink(link, error))) {
        qCWarning(lcPty) << "the line did not come back:" << error;
        return false;
    }
    // State tied to the old line starts over, but mStartNanos stays, so log times run on across
    // the gap.
    mLine.plugBackIn(double(nowMicros()));
    mOutgoing.clear();
    mFrontLogged = false;
    mHangUpPending = false;
    mHangUpDeadline = -1;
    logNote("# line back on " + QFile::encodeName(mDevicePath));
    std::printf("%s\n", qPrintable(mDevicePath));
    std::fflush(stdout);
    return true;
}

// Returns false when the line is full, like writeDue(). These bytes are not logged, and a partly
// written chunk is not completed, since any noise will do. mFloodState must not be 0, which
// xorshift never leaves.
bool PtyServer::flood()
{
    char chunk[4096];
    for (char &c : chunk) {
        // xorshift: cheap, and the bytes only need to look like noise.
        mFloodState ^= mFloodState << 13;
        mFloodState ^= mFloodState >> 7;
        mFloodState ^= mFloodState << 17;
        c = char(mFloodState & 0xFF);
    }
    // A few chunks a turn, so that what the host sends is still read in between.
    for (int i = 0; i < 16; ++i) {
        if (::write(mMaster, chunk, sizeof chunk) < 0)
            return !(errno == EAGAIN || errno == EINTR);
    }
    return true;
}

// Returns 0 after a stop signal, a final hang-up or a failed replug, and 1 when waiting or the
// line itself fails.
int PtyServer::run()
{
    if (mFlood)
        logNote("# flood: random bytes without pause");
    while (gStopSignal == 0) {
        bool drained = writeDue(nowMicros());
        if (drained && mFlood)
            drained = flood();
        if (mHangUpPending && mOutgoing.empty()) {
            // Each turn of this wait sleeps 2 ms and skips ppoll, so host bytes are not read
            // meanwhile.
            if (waitForClientToRead())
                continue;
            logNote("# hang-up");
            // Closing the master hangs the line up for every open end.
            ::close(mMaster);
            mMaster = -1;
            // A negative delay means the line stays gone.
            if (mReplugAfterMicros < 0)
                return 0;
            if (!replug())
                break;
            continue;
        }

        // Room to write is asked for only when the line was full or a flood is on; otherwise an
        // idle line, nearly always writable, would make ppoll return at once and the loop spin.
        pollfd pfd{mMaster, short(POLLIN | (drained && !mFlood ? 0 : POLLOUT)), 0};
        timespec timeout{};
        timespec *wait = nullptr;
        // A null timeout waits without limit, which is right when nothing is queued, or when
        // POLLOUT will do the waking. With the front due at 1,500,000 µs and now at 200,000, the
        // wait is 1 s and 300,000,000 ns.
        if (drained && !mOutgoing.empty()) {
            const qint64 micros = std::max<qint64>(0, std::llround(mOutgoing.front().mDueMicros) - nowMicros());
            timeout.tv_sec = time_t(micros / 1'000'000);
            timeout.tv_nsec = long(micros % 1'000'000) * 1000;
            wait = &timeout;
        }
        const int rc = ppoll(&pfd, 1, wait, &gRunMask);
        if (rc < 0) {
            // A signal ended the wait; the loop condition then sees gStopSignal.
            if (errno == EINTR)
                continue;
            qCWarning(lcPty) << "waiting on the line failed:" << errnoText();
            return 1;
        }
        // Input goes first, so bytes still readable are taken before an error on the line ends the
        // run.
        if (pfd.revents & POLLIN)
            receive(nowMicros());
        else if (pfd.revents & (POLLERR | POLLNVAL | POLLHUP)) {
            qCWarning(lcPty) << "the line failed";
            return 1;
        }
    }
    logNote("# stopped");
    return 0;
}
