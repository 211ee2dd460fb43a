// The link against the board simulator over a real pseudo-terminal, checked on the simulator's
// byte log.

#include "BoardModel.h"
#include "BoardLinkFixture.h"
#include "platform/SerialPort.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTemporaryDir>
#include <QSerialPort>
#include <QTest>

#include <functional>
#include <memory>

using LinkAction = std::function<void(TransSepaWindow &)>;
// Lets QTest keep the callable in a data column, so that a row can carry the command to run and
// QFETCH can take it out again as the same type.
Q_DECLARE_METATYPE(LinkAction)

namespace {

// An upper bound, not a delay: the QTRY macros return as soon as their condition holds, so the
// full minute passes only when a test is failing.
constexpr int cLongWaitMs = 60000;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The board model's program checksum in the order the link reads it from SRAM, low byte first. A
// sum of 1234 hex gives the bytes 34 12.
QByteArray sramChecksumBytes()
{
    const quint16 sum = BoardModel().programChecksum();
    return QByteArray(1, char(sum & 0xFF)) + QByteArray(1, char(sum >> 8));
}

}

// Every test builds its own board and link, starts a command, then lets the QTRY macros run the
// event loop until the link's state or signals show the outcome. The link's view is then compared
// with what the simulator logged.
class TestLinkBoard : public QObject
{
    Q_OBJECT

private:
    // On failure mSim and mLink stay null, so a caller must wrap the call in QVERIFY and go no
    // further. The same holds for startBoard.
    bool startBoardAsIs(const QStringList &options)
    {
        mBoard = std::make_unique<BoardLinkFixture>();
        mEnv = &mBoard->mEnv;
        if (!mBoard->startAsIs(options))
            return false;
        mSim = mBoard->mSim.get();
        mLink = mBoard->mLink.get();
        return true;
    }
    bool startBoard(const QStringList &options = {}, const QString &linkPath = {})
    {
        mBoard = std::make_unique<BoardLinkFixture>();
        mEnv = &mBoard->mEnv;
        if (!mBoard->start(options, linkPath))
            return false;
        mSim = mBoard->mSim.get();
        mLink = mBoard->mLink.get();
        return true;
    }

    // Owns the environment, the simulator and the link. The three raw pointers below only borrow
    // from it and dangle once it is reset, which is why cleanup clears them together.
    std::unique_ptr<BoardLinkFixture> mBoard;
    LinkTestEnvironment *mEnv = nullptr;
    BoardSimProcess *mSim = nullptr;
    TransSepaWindow *mLink = nullptr;

private Q_SLOTS:
    // QTest calls this after each test function and each data row, also when a QVERIFY has
    // returned early, so no simulator or open port carries over into the next row.
    void cleanup()
    {
        mBoard.reset();
        mEnv = nullptr;
        mSim = nullptr;
        mLink = nullptr;
    }

    // Each row pairs a command with the exact bytes the board must receive and the bytes the link
    // must hand back in mReadData.
    void wireBytes_data()
    {
        QTest::addColumn<LinkAction>("action");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("result");
        auto row = [](const char *name, LinkAction action, const QByteArray &sent, const QByteArray &result) {
            QTest::newRow(name) << action << sent << result;
        };
        // A read takes one four-byte cycle per address: F7, address low byte, address high byte,
        // then 00. Three bytes from 0140 therefore cost twelve bytes on the line and yield three.
        row("SRAM read of 3 from 0140", [](TransSepaWindow &l) { l.Cmd_SRAM_READ(0x0140, 3); },
            hex("F7400100F7410100F7420100"), hex("A0A1A2"));
        row("SRAM read 320, 1", [](TransSepaWindow &l) { l.Cmd_SRAM_READ(320, 1); }, hex("F7400100"), hex("A0"));
        // 1266 is 04F2 hex, sent as F2 04, and the next address follows as F3 04. These two cells
        // hold the program checksum.
        row("SRAM read 1266, 2", [](TransSepaWindow &l) { l.Cmd_SRAM_READ(1266, 2); }, hex("F7F20400F7F30400"),
            sramChecksumBytes());
        // 12345 is 3039 hex, so the address goes out as 39 30. The row would catch a decimal
        // address being taken for hex, or swapped bytes.
        row("address 12345", [](TransSepaWindow &l) { l.Cmd_INTROM_READ(12345, 1); }, hex("B3393000"), hex("09"));
        // Only the low 16 bits of an address fit the command: 10005 hex goes out as 05 00.
        row("address above FFFF", [](TransSepaWindow &l) { l.Cmd_EXTROM_READ(0x10005, 1); }, hex("F2050000"),
            QByteArray("O"));
        // Address 16 goes out as 10 00. The data byte is on the line twice but appears once in the
        // result. The second command byte is the bitwise complement of the first, B4 with 4B here
        // and F4 with 0B in the next row.
        row("internal ROM write", [](TransSepaWindow &l) { l.Cmd_INTROM_WRITE(16, hex("5A")); }, hex("B44B10005A5A"),
            hex("5A"));
        row("external ROM write", [](TransSepaWindow &l) { l.Cmd_EXTROM_WRITE(16, hex("5A")); }, hex("F40B10005A5A"),
            hex("5A"));
        // Unlike the ROM writes, each data byte here has its own cycle and is sent once: F8,
        // address low, address high, data. 256 is 0100 hex, and the second byte goes to 0101.
        row("SRAM write", [](TransSepaWindow &l) { l.Cmd_SRAM_WRITE(256, hex("0102")); }, hex("F8000101F8010102"),
            hex("0102"));
        // The arguments are the first servo, the number of servos and their targets. Each servo
        // gets an E7 pair and then an E6 triple: servo 3 with 90 gives E7 03 E6 03 5A, servo 4
        // with 120 gives E7 04 E6 04 78.
        row("servo list", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 2, QStringLiteral("90,120")); },
            hex("E703E6035AE704E60478"), hex("E703E6035AE704E60478"));
        // Three servos but two targets: servo 5 is not skipped, its missing field goes out as 00.
        row("servo list, missing field", [](TransSepaWindow &l) { l.Cmd_SERVO_POS_SET(3, 3, QStringLiteral("90,120")); },
            hex("E703E6035AE704E60478E705E60500"), hex("E703E6035AE704E60478E705E60500"));
        // The command byte comes back unchanged, and each of the six 00 bytes sent is answered
        // with a value, 80 here.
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
        // This command and RESET are a single byte each, and the exchange finishes with mReadData
        // empty.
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
        // The log is polled as well, because the link may finish before the simulator's record of
        // the last byte can be seen here.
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
        // Compared without waiting: the message must already be set when RbCmdSend returns, before
        // the event loop runs.
        QCOMPARE(mLink->mMsgST, QStringLiteral("コントローラー情報取得中...9600 baud"));
        const QByteArray info = BoardModel::informationBytes();
        // The link sends the first five information bytes back to the board, then reads the two
        // checksum cells, then sends F2. That is 2 + 5 + 8 + 1 = 16 bytes, the same count as in
        // the progress text awaited below.
        const QByteArray sent = hex("F000") + info.left(5) + hex("F7F20400F7F30400F2");
        QTRY_COMPARE_WITH_TIMEOUT(mLink->mPrgST, QStringLiteral("16/78"), cLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(mSim->hostBytes(), sent, cLongWaitMs);
        QCOMPARE(mLink->mInfoCtrlr, info);
        QCOMPARE(mLink->mInfoChecksum, sramChecksumBytes());
        // The link has gone on to the next command by itself, so the exchange is not finished and
        // the port stays open. The test ends here, and cleanup takes the link down in that state.
        QCOMPARE(mLink->mMcpCmd, QByteArray("PROGRAM_INFORMATION"));
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(mLink->mMcpOpen);
    }

    // The port is closed at completion only when mAllowClose is set and the preference does not
    // forbid it.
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
            // The message is emptied so that the check after the next command shows it wrote none,
            // as expected when the port is already open.
            mLink->SetMsg(QString());
            mLink->Cmd_SRAM_READ(0x0200, 1);
            QCOMPARE(mLink->mMsgST, QString());
            QTRY_VERIFY_WITH_TIMEOUT(mLink->mMcpFinish, cLongWaitMs);
            QCOMPARE(mLink->mReadData, hex("7F"));
        }
        // In the row where the link has closed the port itself this is a second close. In every
        // row the finish flag and the data read must survive it.
        mLink->RbPortClose(true);
        QVERIFY(!mLink->MySerial().isOpen());
        QVERIFY(mLink->mMcpFinish);
        QCOMPARE(mLink->mReadData, hex("7F"));
    }

    void boardHangsUpMidExchange()
    {
        // The line closes after the first address cycle of a two-byte read.
        QTemporaryDir dir;
        QVERIFY(startBoard({QStringLiteral("--hang-up-after"), QStringLiteral("1")}, dir.filePath(QStringLiteral("board"))));
        QSignalSpy lost(mLink, &TransSepaWindow::portLost);
        mLink->Cmd_SRAM_READ(0x0140, 2);
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, cLongWaitMs);
        // The first byte was answered but the second never came, so the command must not count as
        // finished.
        QVERIFY(!mLink->mMcpFinish);
        QVERIFY(!mLink->mMcpOpen);
        QVERIFY(mLink->mPortLost);
        QVERIFY(!mLink->MySerial().isOpen());
        QCOMPARE(mLink->mMsgST, QStringLiteral("エラーが起きました..."));
        QVERIFY(mEnv->mPrompts.mBeeps >= 1);

        // The device is gone with the simulator: the next command says the port is missing.
        QTRY_VERIFY_WITH_TIMEOUT(!mSim->isRunning(), cLongWaitMs);
        // The loss has already beeped, possibly more than once, so the next command is measured
        // against the count so far.
        const int beeps = mEnv->mPrompts.mBeeps;
        mLink->Cmd_SRAM_READ(0x0140, 1);
        QCOMPARE(mEnv->mPrompts.mBeeps, beeps + 1);
        // One dialog in total: the loss itself reports through the message, the beep and the
        // signal, and only the new command opens a dialog.
        QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
        const QString explanation = mEnv->mPrompts.mDialogs.first().mExplanation;
        // Only the start and the end are compared, since the port's name stands between them.
        QVERIFY2(explanation.startsWith(QStringLiteral("ケーブルが接続されていない可能性があります...\n\n")),
                 qPrintable(explanation));
        QVERIFY2(explanation.endsWith(QStringLiteral(" が見つかりません。ケーブルとポート名を確認して下さい。")),
                 qPrintable(explanation));
        // A port that has vanished is dropped from the preferences. One that exists but cannot be
        // opened is kept, as portThatDoesNotOpen checks.
        QVERIFY(!gPref->mPortInfo);
    }

    void portHeldByAnotherProgram()
    {
        QVERIFY(startBoard());
        // QSerialPort opens a port exclusively, so a second instance in the same process is enough
        // to play the other program.
        QSerialPort holder(mSim->devicePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        QVERIFY(!mLink->RbPortOpen());
        QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.first().mMessage, QStringLiteral("コントローラーに接続できませんでした..."));
        QCOMPARE(mEnv->mPrompts.mDialogs.first().mExplanation,
                 QStringLiteral("電源がオンになっているか確認して下さい...\n\n%1 はほかのプログラムが使用中です。"
                                "そのプログラムを終了してから、もう一度試して下さい。")
                     .arg(gPref->mPortInfo->mName));

        // Let go by the other program, the port opens.
        holder.close();
        QVERIFY(mLink->RbPortOpen());
    }

    void portThatDoesNotOpen()
    {
        // A device path that is no serial device.
        QTemporaryFile notADevice;
        // QTemporaryFile has no file name until it is opened, and the name is needed below.
        QVERIFY(notADevice.open());
        // The fixture is put together by hand because no simulator is wanted. mSim stays null in
        // this test.
        mBoard = std::make_unique<BoardLinkFixture>();
        mEnv = &mBoard->mEnv;
        mBoard->mService.addNamedPath(notADevice.fileName());
        mEnv->choosePort(notADevice.fileName());
        mBoard->mLink = std::make_unique<TransSepaWindow>(mBoard->mService);
        mLink = mBoard->mLink.get();
        QVERIFY(!mLink->RbPortOpen());
        QCOMPARE(mEnv->mPrompts.mBeeps, 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.size(), 1);
        QCOMPARE(mEnv->mPrompts.mDialogs.first().mMessage, QStringLiteral("コントローラーに接続できませんでした..."));
        QCOMPARE(mEnv->mPrompts.mDialogs.first().mExplanation,
                 QStringLiteral("電源がオンになっているか確認して下さい...\n\n%1 はシリアルポートではありません。")
                     .arg(notADevice.fileName()));
        QVERIFY(gPref->mPortInfo);
    }

    // ---- BlueSMiRF modem ----

    void modemBaudrate()
    {
        QVERIFY(startBoard({QStringLiteral("--modem")}));
        gPref->mConnectType = 2;
        QVERIFY(mLink->RbPortOpen());
        // The exchange is set up by hand at step 0 of its command, and Change_BARDRATE is then
        // called directly to begin it.
        mLink->mCntCmd = 1;
        mLink->mMcpCmd = "BlueSMiRF_Baudrate";
        mLink->mMcpStep = 0;
        QVERIFY(mLink->Change_BARDRATE());
        // The message box marks the end of the modem exchange, so the results are read only after
        // it has appeared.
        QTRY_COMPARE_WITH_TIMEOUT(mEnv->mPrompts.mMessageBoxes.size(), 1, cLongWaitMs);
        QCOMPARE(mLink->mBlueSMiRFBaudrate, QStringLiteral("115K"));
        QVERIFY(!mLink->mMcpOpen);
        // $$$ enters the modem's command mode and takes no line end, D asks for its settings, and
        // --- leaves command mode again.
        QTRY_COMPARE_WITH_TIMEOUT(mSim->hostBytes(), QByteArray("$$$D\r\n---\r\n"), cLongWaitMs);
        // The rate the modem reports is only noted as text; the serial port itself stays at 9600.
        QCOMPARE(mLink->MySerial().baudRate(), 9600);
    }

    // Bad lines and both kinds of board (one that forgets a half-done command after a pause, one
    // that keeps it): whatever is lost, held up or added on the line, the board only ever reads,
    // and every value the link completes is the byte asked for.
    void badLinesOnlyEverRead_data()
    {
        QTest::addColumn<QStringList>("options");
        const QString keeps = QStringLiteral("--keep-partial");
        // The stall is in milliseconds and its share is a fraction, so 0.1 holds up about one
        // answer in ten.
        QTest::newRow("answers held up 1.3 s, a board that forgets")
            << QStringList{QStringLiteral("--stall"), QStringLiteral("1300"), QStringLiteral("--stall-share"), QStringLiteral("0.1")};
        QTest::newRow("answers held up 1.3 s, a board that keeps")
            << QStringList{QStringLiteral("--stall"), QStringLiteral("1300"), QStringLiteral("--stall-share"), QStringLiteral("0.1"), keeps};
        QTest::newRow("answers held up 150 ms, a board that forgets")
            << QStringList{QStringLiteral("--stall"), QStringLiteral("150"), QStringLiteral("--stall-share"), QStringLiteral("0.2")};
        QTest::newRow("answers lost, a board that keeps")
            << QStringList{QStringLiteral("--drop"), QStringLiteral("0.1"), keeps};
        QTest::newRow("answers lost, a board that forgets") << QStringList{QStringLiteral("--drop"), QStringLiteral("0.1")};
        QTest::newRow("extra bytes, a board that keeps") << QStringList{QStringLiteral("--extra"), QStringLiteral("1"), keeps};
        QTest::newRow("extra bytes, a board that forgets") << QStringList{QStringLiteral("--extra"), QStringLiteral("2")};
    }
    void badLinesOnlyEverRead()
    {
        QFETCH(QStringList, options);
        QVERIFY(startBoardAsIs(options));
        QSignalSpy completed(mLink, &TransSepaWindow::exchangeCompleted);
        QSignalSpy lost(mLink, &TransSepaWindow::exchangeLost);
        // SRAM 0141 holds A1 and A/D 7 is 5A on the simulated board.
        const QList<std::pair<LinkAction, quint8>> requests{
            {[](TransSepaWindow &l) { l.Cmd_SRAM_READ(0x0141, 1); }, 0xA1},
            {[](TransSepaWindow &l) { l.RbCmdSend("STATUS_COMMAND", hex("E20700")); }, 0x5A}};
        int done = 0;
        int attempts = 0;
        QElapsedTimer run;
        run.start();
        // A lost exchange is not a failure here, the loop just makes another request. It ends at
        // eight values or after a minute, whichever comes first.
        while (done < 8 && run.elapsed() < 60000) {
            // Even attempts read SRAM, odd ones the A/D input. The counter also moves on after a
            // loss, so a lost request is followed by the other kind.
            const auto &[request, value] = requests.at(attempts++ % requests.size());
            const qsizetype completedBefore = completed.size();
            const qsizetype lostBefore = lost.size();
            request(*mLink);
            QTRY_VERIFY_WITH_TIMEOUT(completed.size() > completedBefore || lost.size() > lostBefore, cLongWaitMs);
            // Each request must end in exactly one of the two signals, never both and never the
            // same one twice.
            QCOMPARE(completed.size() - completedBefore + lost.size() - lostBefore, 1);
            if (completed.size() > completedBefore) {
                // The value asked for is the last byte of the signal's first argument.
                QCOMPARE(quint8(completed.last().first().toByteArray().back()), value);
                ++done;
            }
        }
        // Without a minimum, a link that lost every exchange would pass, since the value check
        // above would never run.
        QVERIFY2(done >= 3, qPrintable(QStringLiteral("%1 values in %2 requests").arg(done).arg(attempts)));
        mLink->RbPortClose(true);
        QVERIFY2(mSim->nonReads().isEmpty(), mSim->nonReads().constData());
        qInfo("%d values in %d requests, %lld lost", done, attempts, qint64(lost.size()));
    }

    // The line's health counts what happened: every exchange completes or is lost, an answer the
    // board held back is late, and a lost exchange is the longest time without an answer.
    void lineHealth_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("late");
        QTest::newRow("every answer 15 ms late") << QStringList{QStringLiteral("--late"), QStringLiteral("15")} << true;
        // The fixed seed is there to make the drops repeatable, as the test below needs at least
        // one loss in its twelve requests.
        QTest::newRow("answers lost") << QStringList{QStringLiteral("--drop"), QStringLiteral("0.2"), QStringLiteral("--seed"),
                                                     QStringLiteral("4")}
                                      << false;
    }
    void lineHealth()
    {
        QFETCH(QStringList, options);
        QFETCH(bool, late);
        QVERIFY(startBoard(options));
        QSignalSpy completed(mLink, &TransSepaWindow::exchangeCompleted);
        QSignalSpy lost(mLink, &TransSepaWindow::exchangeLost);
        // The counters start from zero here, so they cover the same exchanges as the two spies.
        mLink->ResetHealth();
        constexpr int cRequests = 12;
        for (int i = 0; i < cRequests; ++i) {
            // Waiting for either signal before the next request keeps the exchanges from
            // overlapping, so the totals can be compared one to one.
            const qsizetype before = completed.size() + lost.size();
            mLink->RbCmdSend("STATUS_COMMAND", hex("E20700"));
            QTRY_VERIFY_WITH_TIMEOUT(completed.size() + lost.size() > before, cLongWaitMs);
        }
        mLink->RbPortClose(true);
        const LineHealth health = mLink->Health();
        QCOMPARE(health.mExchanges, qint64(cRequests));
        QCOMPARE(health.mCompleted, qint64(completed.size()));
        QCOMPARE(health.mLost, qint64(lost.size()));
        // Three bytes, each answered on its own.
        QVERIFY(health.mTimedAnswers >= 3 * health.mCompleted);
        QVERIFY(health.mOpenMicros > 0.0);
        if (late) {
            QCOMPARE(health.mLost, qint64(0));
            // With every answer held back, each one that was timed must also be counted as late.
            QCOMPARE(health.mLateAnswers, health.mTimedAnswers);
        } else {
            QVERIFY2(health.mLost > 0, mSim->notes().join('\n').constData());
            // A lost exchange has waited at least the stall floor for an answer, so the longest
            // gap cannot be shorter.
            QVERIFY(health.mLongestGapMicros >= TransSepaWindow::cStallFloorMicros);
            // The share is taken over all exchanges, not over the completed ones: 3 lost of 12 is
            // 0.25.
            QCOMPARE(health.LostShare(), double(health.mLost) / cRequests);
        }
    }
};

// The guiless main supplies the event loop that the serial port and the QTRY macros need, without
// requiring a display. Dialogs and beeps are read from mPrompts.
QTEST_GUILESS_MAIN(TestLinkBoard)
#include "tst_link_board.moc"
