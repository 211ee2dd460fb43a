#include "Recorder.h"
#include "RecorderOptions.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler only writes a byte; the stop itself runs in the event loop.
int gSignalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[0], &byte, 1);
}

bool installStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

}

int main(int argc, char *argv[])
{
    // One clear line in Japanese per problem is the interface: the log (the program's notes and
    // Qt's, in English) stays off the error stream unless --verbose or QT_LOGGING_RULES asks for it.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("marnook-record"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MARNOOK_VERSION));

    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const RecorderOptions options = RecorderOptions::Parse(arguments);
    if (options.mVerbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    if (options.mExit) {
        if (!options.mError.isEmpty())
            std::fprintf(stderr, "marnook-record: %s\n", options.mError.toUtf8().constData());
        else
            std::fputs(options.mText.toUtf8().constData(), stdout);
        return options.mStatus;
    }

    // A file size limit (a quota, ulimit -f) should fail the write, which the recorder reports
    // keeping what it wrote, rather than kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    if (!installStopSignals()) {
        std::perror("marnook-record: signals");
        return 1;
    }
    Recorder recorder(options);
    QSocketNotifier stopNotifier(gSignalPipe[1], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &recorder, [&recorder] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[1], &byte, 1);
        recorder.Stop();
    });
    QObject::connect(&recorder, &Recorder::finished, &application, &QCoreApplication::exit, Qt::QueuedConnection);

    if (!recorder.Start() || recorder.IsFinished())
        return recorder.Status();
    return QCoreApplication::exec();
}
