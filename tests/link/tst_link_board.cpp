// The link against the board simulator over a real pseudo-terminal, checked on the simulator's
// byte log.

#include "BoardModel.h"
#include "BoardSimProcess.h"
#include "LinkTestSupport.h"
#include "link/TransSepaWindow.h"
#include "platform/QtSerialPortService.h"
#include "platform/SerialPort.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <functional>
#include <memory>

using LinkAction = std::function<void(TransSepaWindow &)>;
Q_DECLARE_METATYPE(LinkAction)

namespace {

constexpr int cLongWaitMs = 60000;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray sramChecksumBytes()
{
    const quint16 sum = BoardModel().programChecksum();
    return QByteArray(1, char(sum & 0xFF)) + QByteArray(1, char(sum >> 8));
}

}

class TestLinkBoard : public QObject
{
    Q_OBJECT

private:
    // Starts the simulator with these options and a link that uses its device.
    bool startBoard(const QStringList &options = {})
    {
        mSim = std::make_unique<BoardSimProcess>(QStringList{QStringLiteral("--fast")} + options);
        if (!mSim->start())
            return false;
        mService.addNamedPath(mSim->devicePath());
        mEnv->choosePort(mSim->devicePath());
        mLink = std::make_unique<TransSepaWindow>(mService);
        return true;
    }

    std::unique_ptr<LinkTestEnvironment> mEnv;
    QtSerialPortService mService;
    std::unique_ptr<BoardSimProcess> mSim;
    std::unique_ptr<TransSepaWindow> mLink;

private Q_SLOTS:
    void init() { mEnv = std::make_unique<LinkTestEnvironment>(); }
    void cleanup()
    {
        mLink.reset();
        if (mSim)
            mSim->stop();
        mSim.reset();
        mEnv.reset();
    }

    void wireBytes_data()
    {
        QTest::addColumn<LinkAction>("action");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("result");
        auto row = [](const char *name, LinkAction action, const QByteArray &sent, const QByteArray &result) {
            QTest::newRow(name) << action << sent << result;
        };
        row("SRAM read of 3 from 0140", [](TransSepaWindow &l) { l.Cmd_SRAM_READ(0x0140, 3); },
            hex("F7400100F7410100F7420100"), hex("A0A1A2"));
        row("SRAM read 320, 1", [](TransSepaWindow &l) { l.Cmd_SRAM_READ(320, 1); }, hex("F7400100"), hex("A0"));
        row("SRAM read 1266, 2", [](TransSepaWindow &l) { l.Cmd_SRAM_READ(1266, 2); }, hex("F7F20400F7F30400"),
            sramChecksumBytes());
        row("address 12345", [](TransSepaWindow &l) { l.Cmd_INTROM_READ(12345, 1); }, hex("B3393000"), hex("09"));
        row("address above FFFF", [](TransSepaWindow &l) { l.Cmd_EXTROM_READ(0x10005, 1); }, hex("F2050000"),
            QByteArray("O"));
        row("internal ROM write", [](TransSepaWindow &l) { l.Cmd_INTROM_WRITE(16, hex("5A")); }, hex("B44B10005A5A"),
            hex("5A"));
        row("external ROM write", [](TransSepaWindow &l) { l.Cmd_EXTROM_WRITE(16, hex("5A")); }, hex("F40B10005A5A"),
            hex("5A"));
        row("SRAM write", [](TransSepaWindow &l) { l.Cmd_SRAM_WRITE(256, hex("0102")); }, hex("F8000101F8010102"),
            hex("0102"));
        row("servo list", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 2, QStringLiteral("90,120")); },
            hex("E703E6035AE704E60478"), hex("E703E6035AE704E60478"));
        row("servo list, missing field", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 3, QStringLiteral("90,120")); },
            hex("E703E6035AE704E60478E705E60500"), hex("E703E6035AE704E60478E705E60500"));
        row("group read", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_GET_GROUP(2); }, hex("D5000000000000"),
            hex("D5808080808080"));
        row("servo position", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_GET(5); }, hex("0500"), hex("0580"));
        row("servo target", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 90); }, hex("E6035A"), hex("E6035A"));
        row("servo on", [](TransSepaWindow &l) { l.Cmd_SERVO_SET(4, true); }, hex("E704"), hex("E704"));
        row("servo off", [](TransSepaWindow &l) { l.Cmd_SERVO_SET(4, false); }, hex("E804"), hex("E804"));
        row("PTP", [](TransSepaWindow &l) { l.Cmd_PTP_SET(true); }, hex("B101"), hex("B101"));
        row("speed", [](TransSepaWindow &l) { l.Cmd_SPEED(20); }, hex("B214"), hex("B214"));
        row("speed value", [](TransSepaWindow &l) { l.Cmd_SPEED_V(5); }, hex("E905"), hex("E905"));
        row("moving", [](TransSepaWindow &l) { l.Cmd_IsMOVING(); }, hex("B000"), hex("B000"));
        row("BREAK", [](TransSepaWindow &l) { l.RbCmdSend("BREAK", {}); }, hex("F3"), QByteArray());
        row("RESET", [](TransSepaWindow &l) { l.RbCmdSend("RESET", {}); }, hex("FC"), QByteArray());
    }
    void wireBytes()
    {
        QFETCH(LinkAction, action);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, result);
        QVERIFY(startBoard());
        action(*mLink);
        QTRY_VERIFY_WITH_TIMEOUT(mLink->mMcpFinish, cLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(mSim->hostBytes(), sent, cLongWaitMs);
        QCOMPARE(mLink->mReadData, result);
        // The echo check found nothing wrong.
        QCOMPARE(mEnv->mPrompts.mBeeps, 0);
        QVERIFY(mEnv->mPrompts.mDialogs.isEmpty());
    }

    void informationExchange()
    {
        QVERIFY(startBoard());
        mLink->RbCmdSend("CONTROLER_INFORMATION", QByteArray());
        QCOMPARE(mLink->mMsgST, QStringLiteral("コントローラー情報取得中...9600 baud"));
        const QByteArray info = BoardModel::informationBytes();
        const QByteArray sent = hex("F000") + info.left(5) + hex("F7F20400F7F30400F2");
        QTRY_COMPARE_WITH_TIMEOUT(mLink->mPrgST, QStringLiteral("16/78"), cLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(mSim->hostBytes(), sent, cLongWaitMs);
        QCOMPARE(mLink->mInfoCtrlr, info);
        QCOMPARE(mLink->mInfoChecksum, sramChecksumBytes());
        QCOMPARE(mLink->mMcpCmd, QByteArray("PROGRAM_INFORMATION"));
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(mLink->mMcpOpen);
    }

    void closingAtCompletion_data()
    {
        QTest::addColumn<bool>("allowClose");
        QTest::addColumn<bool>("notAutoDisconnect");
        QTest::addColumn<bool>("openAfter");
        QTest::newRow("caller closes") << false << false << true;
        QTest::newRow("link closes") << true << false << false;
        QTest::newRow("link would close, preferences keep it open") << true << true << true;
    }
    void closingAtCompletion()
    {
        QFETCH(bool, allowClose);
        QFETCH(bool, notAutoDisconnect);
        QFETCH(bool, openAfter);
        QVERIFY(startBoard({QStringLiteral("--sram"), QStringLiteral("0200=7F")}));
        gPref->mNotAutoDisconnect = notAutoDisconnect;
        mLink->mAllowClose = allowClose;
        mLink->Cmd_SRAM_READ(0x0200, 1);
        QTRY_VERIFY_WITH_TIMEOUT(mLink->mMcpFinish, cLongWaitMs);
        QCOMPARE(mLink->mReadData, hex("7F"));
        QCOMPARE(mLink->mMcpOpen, openAfter);
        QCOMPARE(mLink->MySerial().isOpen(), openAfter);

        // A caller that keeps the port uses it again without reopening.
        if (openAfter) {
            mLink->SetMsg(QString());
            mLink->Cmd_SRAM_READ(0x0200, 1);
            QCOMPARE(mLink->mMsgST, QString());
            QTRY_VERIFY_WITH_TIMEOUT(mLink->mMcpFinish, cLongWaitMs);
            QCOMPARE(mLink->mReadData, hex("7F"));
        }
        mLink->RbPortClose(true);
        QVERIFY(!mLink->MySerial().isOpen());
        QVERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mReadData, hex("7F"));
    }

    void boardHangsUpMidExchange()
    {
        // The line closes after the first address cycle of a two-byte read.
        QVERIFY(startBoard({QStringLiteral("--hang-up-after"), QStringLiteral("1")}));
        QSignalSpy lost(mLink.get(), &TransSepaWindow::portLost);
        mLink->Cmd_SRAM_READ(0x0140, 2);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, cLongWaitMs);
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(!mLink->mMcpOpen);
        QVERIFY(mLink->mPortLost);
        QVERIFY(!mLink->MySerial().isOpen());
        QCOMPARE(mLink->mMsgST, QStringLiteral("エラーが起きました..."));
        QVERIFY(mEnv->mPrompts.mBeeps >= 1);

        // The device is gone with the simulator: the next command says the port is missing.
        QTRY_VERIFY_WITH_TIMEOUT(!mSim->isRunning(), cLongWaitMs);
        const int beeps = mEnv->mPrompts.mBeeps;
        mLink->Cmd_SRAM_READ(0x0140, 1);
        QCOMPARE(mEnv->mPrompts.mBeeps, beeps + 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.first().mExplanation,
                 QStringLiteral("ケーブルが接続されていない可能性があります..."));
        QVERIFY(!gPref->mPortInfo);
    }

    void portThatDoesNotOpen()
    {
        // A device path that is no serial device.
        QTemporaryFile notADevice;
        QVERIFY(notADevice.open());
        mService.addNamedPath(notADevice.fileName());
        mEnv->choosePort(notADevice.fileName());
        mLink = std::make_unique<TransSepaWindow>(mService);
        QVERIFY(!mLink->RbPortOpen());
        QCOMPARE(mEnv->mPrompts.mBeeps, 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.first().mMessage, QStringLiteral("コントローラーに接続できませんでした..."));
        QCOMPARE(mEnv->mPrompts.mDialogs.first().mExplanation, QStringLiteral("電源がオンになっているか確認して下さい..."));
        QVERIFY(gPref->mPortInfo);
    }

    // ---- Program read-out job ----

    void readOutCancelledSendsNothing()
    {
        QVERIFY(startBoard());
        mEnv->mPrompts.mDialogAnswer = 0;
        mLink->MyCmd_GET_PROGRAM_CODE();
        QVERIFY(!mLink->MySerial().isOpen());
        QVERIFY(!mLink->DirectCommandTimer.isActive());
        QVERIFY(mSim->hostBytes().isEmpty());
    }

    void readOutReadsTheProgram()
    {
        QVERIFY(startBoard({QStringLiteral("--program-size"), QStringLiteral("4660")}));
        BoardOptions options;
        options.mProgramSize = 4660;
        const BoardModel board(options);
        QByteArray program;
        for (int a = 0; a < 4660; ++a)
            program += char(board.externalRom(a));
        QCOMPARE(program.mid(14, 2), hex("3412"));

        mEnv->mPrompts.mDialogAnswer = 1;
        QSignalSpy read(mLink.get(), &TransSepaWindow::programRead);
        mLink->MyCmd_GET_PROGRAM_CODE();
        QTRY_COMPARE_WITH_TIMEOUT(mLink->mMsgST, QStringLiteral("プログラムを読込み中..."), cLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(read.size(), 1, 4 * cLongWaitMs);
        QCOMPARE(read.first().first().toByteArray(), program);
        QCOMPARE(mLink->mProgramCode, program);
        QCOMPARE(mLink->mReadData, program);
        QVERIFY(mLink->mMcpFinish);

        QByteArray sent = hex("F20E0000F20F0000");
        for (int a = 0; a < 4660; ++a)
            sent += hex("F2") + Module1::IntToChrLow(a) + Module1::IntToChrHigh(a) + hex("00");
        QTRY_COMPARE_WITH_TIMEOUT(mSim->hostBytes(), sent, cLongWaitMs);
    }

    void motorGroupJob()
    {
        QVERIFY(startBoard());
        mLink->mDirCmd = QStringLiteral("Get_MOTER");
        mLink->mDirStep = 0;
        mLink->mMcpFinish = true;
        mLink->DirectCommandTimer.start();
        QTRY_VERIFY_WITH_TIMEOUT(mLink->mDirStep == 8 && !mLink->mMcpOpen, cLongWaitMs);
        QByteArray sent;
        for (int group = 1; group <= 8; ++group)
            sent += QByteArray(1, char(0xD3 + group)) + QByteArray(6, '\0');
        QTRY_COMPARE_WITH_TIMEOUT(mSim->hostBytes(), sent, cLongWaitMs);
        QVERIFY(!mLink->DirectCommandTimer.isActive());
        QVERIFY(!mLink->mMcpFinish);
    }

    // ---- BlueSMiRF modem ----

    void modemBaudrate()
    {
        QVERIFY(startBoard({QStringLiteral("--modem")}));
        gPref->mConnectType = 2;
        QVERIFY(mLink->RbPortOpen());
        mLink->mCntCmd = 1;
        mLink->mMcpCmd = "BlueSMiRF_Baudrate";
        mLink->mMcpStep = 0;
        QVERIFY(mLink->Change_BARDRATE());
        QTRY_COMPARE_WITH_TIMEOUT(mEnv->mPrompts.mMessageBoxes.size(), 1, cLongWaitMs);
        QCOMPARE(mLink->mBlueSMiRFBaudrate, QStringLiteral("115K"));
        QVERIFY(!mLink->mMcpOpen);
        QTRY_COMPARE_WITH_TIMEOUT(mSim->hostBytes(), QByteArray("$$$D\r\n---\r\n"), cLongWaitMs);
        QCOMPARE(mLink->MySerial().baudRate(), 9600);
    }
};

QTEST_GUILESS_MAIN(TestLinkBoard)
#include "tst_link_board.moc"
