// Whatever a cable or a board sends, in whatever pieces, while any command of the link is in
// progress: no crash, no hang, no sanitizer report, and what the link collects stays bounded.

#include "AgreeingPrompts.h"
#include "FakeSerialPort.h"
#include "FuzzSupport.h"
#include "ReplyScript.h"
#include "TestEnvironment.h"
#include "link/TransSepaWindow.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdint>

namespace {

class TerminalSinkStub final : public TerminalSink
{
public:
    void ReceiveText(const QByteArray &) override {}
};

struct Harness
{
    TestEnvironment mEnv{QStringLiteral("MarnookFuzz")};
    AgreeingPrompts mPrompts;
    FakeSerialPortService mService;
};

Harness *gHarness = nullptr;

void checkBounds(const TransSepaWindow &link)
{
    require(link.mReadData.size() <= TransSepaWindow::cMaxCollectedBytes, "mReadData");
    require(link.mInfoCtrlr.size() <= TransSepaWindow::cMaxCollectedBytes, "mInfoCtrlr");
    require(link.mInfoChecksum.size() <= TransSepaWindow::cMaxCollectedBytes, "mInfoChecksum");
    require(link.ModemAnswer().size() <= TransSepaWindow::cMaxModemAnswerBytes, "modem answer");
    // The log holds the command name and the one byte sent of a transmission, nothing received.
    require(link.mMcpLog.size() <= 64, "mMcpLog");
    require(link.mProgramCode.size() <= link.mProgramSize, "program beyond its declared size");
}

}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*=false"));
    static Harness harness;
    harness.mService.mPorts = {{QStringLiteral("ttyF"), QStringLiteral("/dev/ttyF"), QStringLiteral("/dev/ttyF")}};
    Module1::SetPrompts(&harness.mPrompts);
    gHarness = &harness;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ReplyScript script = ReplyScript::Decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    Harness &h = *gHarness;
    h.mEnv.choosePort(QStringLiteral("ttyF"));
    gPref->mConnectType = 0;
    gPref->mNotAutoDisconnect = false;

    TransSepaWindow link(h.mService);
    TerminalSinkStub terminal;
    link.mTTW = &terminal;
    auto &port = static_cast<FakeSerialPort &>(link.MySerial());

    script.Start(link);
    checkBounds(link);
    for (const QByteArray &read : script.mReads) {
        if (read.isEmpty()) {
            link.DoSerialRead();
            script.Tick(link);
        } else {
            port.injectSilently(read);
            link.DoSerialRead();
        }
        checkBounds(link);
    }
    return 0;
}
