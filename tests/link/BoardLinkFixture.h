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
    // pauses cannot turn a byte into a new command.
    bool start(const QStringList &options = {})
    {
        mSim = std::make_unique<BoardSimProcess>(
            QStringList{QStringLiteral("--fast"), QStringLiteral("--idle-reset"), QStringLiteral("0")} + options);
        if (!mSim->start())
            return false;
        mService.addNamedPath(mSim->devicePath());
        mEnv.choosePort(mSim->devicePath());
        mLink = std::make_unique<TransSepaWindow>(mService);
        return true;
    }

    LinkTestEnvironment mEnv;
    QtSerialPortService mService;
    std::unique_ptr<BoardSimProcess> mSim;
    std::unique_ptr<TransSepaWindow> mLink;
};
