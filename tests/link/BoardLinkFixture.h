#pragma once

#include "BoardSimProcess.h"
#include "LinkTestSupport.h"
#include "link/TransSepaWindow.h"
#include "platform/QtSerialPortService.h"

#include <memory>

// A link talking to the board simulator over a real pseudo-terminal through the system's port
// service, with its own preferences and prompts.
class BoardLinkFixture
{
public:
    ~BoardLinkFixture()
    {
        mLink.reset();
        if (mSim)
            mSim->stop();
    }

    // The simulator answers at once and never forgets an exchange, so that a busy machine's
    // pauses cannot turn a byte into a new command. With a link path the port is chosen by the
    // link, which goes with the simulator: a test that outlives its simulator cannot open the
    // terminal number that another test's simulator has taken meanwhile.
    bool start(const QStringList &options = {}, const QString &linkPath = {})
    {
        return startAsIs(QStringList{QStringLiteral("--fast"), QStringLiteral("--idle-reset"), QStringLiteral("0")} + options,
                         linkPath);
    }
    // The simulator with these options only: real line timing, and a board that forgets a
    // half-done exchange after a pause unless the options say otherwise.
    bool startAsIs(const QStringList &options, const QString &linkPath = {})
    {
        QStringList arguments = options;
        if (!linkPath.isEmpty())
            arguments << QStringLiteral("--link") << linkPath;
        mSim = std::make_unique<BoardSimProcess>(arguments);
        if (!mSim->start())
            return false;
        const QString port = linkPath.isEmpty() ? mSim->devicePath() : linkPath;
        mService.addNamedPath(port);
        mEnv.choosePort(port);
        mLink = std::make_unique<TransSepaWindow>(mService);
        return true;
    }

    LinkTestEnvironment mEnv;
    QtSerialPortService mService;
    std::unique_ptr<BoardSimProcess> mSim;
    std::unique_ptr<TransSepaWindow> mLink;
};
