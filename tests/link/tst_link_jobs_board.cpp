// The link's job runner against the board simulator over a real pseudo-terminal. The program
// read-out moves thousands of bytes one turn at a time, so it has a test program of its own.

#include "BoardLinkFixture.h"
#include "BoardModel.h"
#include "platform/SerialPort.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

constexpr int cLongWaitMs = 60000;
// A read-out of 4660 bytes takes 18640 turns on the line.
constexpr int cReadOutWaitMs = 240000;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

}

class TestLinkJobsBoard : public QObject
{
    Q_OBJECT

private:
    bool startBoard(const QStringList &options = {})
    {
        mBoard = std::make_unique<BoardLinkFixture>();
        mEnv = &mBoard->mEnv;
        if (!mBoard->start(options))
            return false;
        mSim = mBoard->mSim.get();
        mLink = mBoard->mLink.get();
        return true;
    }

    std::unique_ptr<BoardLinkFixture> mBoard;
    LinkTestEnvironment *mEnv = nullptr;
    BoardSimProcess *mSim = nullptr;
    TransSepaWindow *mLink = nullptr;

private Q_SLOTS:
    void cleanup()
    {
        mBoard.reset();
        mEnv = nullptr;
        mSim = nullptr;
        mLink = nullptr;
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
        QSignalSpy read(mLink, &TransSepaWindow::programRead);
        mLink->MyCmd_GET_PROGRAM_CODE();
        QTRY_COMPARE_WITH_TIMEOUT(mLink->mMsgST, QStringLiteral("プログラムを読込み中..."), cLongWaitMs);
        // A real event loop: the polling waits of QTRY would sleep between the turns.
        if (read.isEmpty())
            QVERIFY(read.wait(cReadOutWaitMs));
        QCOMPARE(read.size(), 1);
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

};

QTEST_GUILESS_MAIN(TestLinkJobsBoard)
#include "tst_link_jobs_board.moc"
