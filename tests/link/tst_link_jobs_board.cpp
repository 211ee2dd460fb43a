// The link's job runner against the board simulator over a real pseudo-terminal. The program
// read-out moves thousands of bytes one turn at a time, so it has a test program of its own.

#include "BoardLinkFixture.h"
#include "BoardModel.h"
#include "EventLoopWait.h"
#include "link/ProgramReadOut.h"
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
        const QByteArray program = BoardModel::program(4660);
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

    // A read-out stopped halfway brings nothing and says nothing; the link goes on with the next
    // job as if none had been cut short, on a board that keeps the cut command and on one that
    // forgets it, and the board only ever reads.
    void readOutAbortLeavesTheLinkUsable_data()
    {
        QTest::addColumn<QStringList>("board");
        QTest::newRow("keeps") << QStringList{QStringLiteral("--keep-partial")};
        QTest::newRow("forgets") << QStringList{};
    }
    void readOutAbortLeavesTheLinkUsable()
    {
        QFETCH(QStringList, board);
        mBoard = std::make_unique<BoardLinkFixture>();
        mEnv = &mBoard->mEnv;
        QVERIFY(mBoard->startAsIs(board + QStringList{QStringLiteral("--program-size"), QStringLiteral("200")}));
        mSim = mBoard->mSim.get();
        mLink = mBoard->mLink.get();

        ProgramReadOut job(*mLink);
        QSignalSpy progressed(&job, &ProgramReadOut::progressed);
        QSignalSpy finished(&job, &ProgramReadOut::finished);
        QSignalSpy failed(&job, &ProgramReadOut::failed);
        QCOMPARE(job.StartReading(), ProgramReadOut::cStarted);
        // Some of the code has come: the progress counts the program's bytes of its size.
        while (progressed.isEmpty() || progressed.last().at(1).toInt() < 20)
            QVERIFY(progressed.wait(cLongWaitMs));
        QCOMPARE(progressed.last().at(2).toInt(), 200);
        job.Abort();
        QVERIFY(!job.IsActive());
        QVERIFY(!mLink->DirectCommandTimer.isActive());

        // The same job again brings the whole program, and nothing of the first one.
        QCOMPARE(job.StartReading(), ProgramReadOut::cStarted);
        QVERIFY(WaitFor([&] { return !job.IsActive(); }, cLongWaitMs));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toByteArray(), BoardModel::program(200));
        QVERIFY2(mSim->nonReads().isEmpty(), mSim->nonReads().constData());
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


    // The read-out on a bad line, with a board that forgets a half-done command after a pause
    // and with one that keeps it: a lost answer costs a new request for the rest, not the
    // read-out, so the program comes byte for byte; bytes nobody asked for end it with a reason
    // and no program. The board only ever reads.
    void readOutOnABadLine_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("reads");
        QTest::newRow("lost answers, keeps")
            << QStringList{QStringLiteral("--drop"), QStringLiteral("0.03"), QStringLiteral("--keep-partial")} << true;
        QTest::newRow("lost answers, forgets") << QStringList{QStringLiteral("--drop"), QStringLiteral("0.03")} << true;
        QTest::newRow("held up 1.3 s, forgets")
            << QStringList{QStringLiteral("--stall"), QStringLiteral("1300"), QStringLiteral("--stall-share"), QStringLiteral("0.01")}
            << true;
        QTest::newRow("stray bytes, keeps") << QStringList{QStringLiteral("--extra"), QStringLiteral("1"), QStringLiteral("--keep-partial")}
                                            << false;
        QTest::newRow("a busy board, forgets")
            << QStringList{QStringLiteral("--late"), QStringLiteral("25"), QStringLiteral("--late-share"), QStringLiteral("0.3")} << true;
    }
    void readOutOnABadLine()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, reads);
        mBoard = std::make_unique<BoardLinkFixture>();
        mEnv = &mBoard->mEnv;
        QVERIFY(mBoard->startAsIs(faults + QStringList{QStringLiteral("--program-size"), QStringLiteral("48")}));
        mSim = mBoard->mSim.get();
        mLink = mBoard->mLink.get();
        const QByteArray program = BoardModel::program(48);

        mEnv->mPrompts.mDialogAnswer = 1;
        ProgramReadOut job(*mLink);
        QSignalSpy finished(&job, &ProgramReadOut::finished);
        QSignalSpy failed(&job, &ProgramReadOut::failed);
        QCOMPARE(job.Begin(), ProgramReadOut::cStarted);
        // A real event loop: the polling waits of QTRY sleep between the turns, and a board that
        // forgets half-done commands would be given up for that.
        QVERIFY(WaitFor([&] { return !job.IsActive(); }, cLongWaitMs));
        QCOMPARE(finished.size() + failed.size(), 1);
        QVERIFY2(mSim->nonReads().isEmpty(), mSim->nonReads().constData());
        qInfo("%s", finished.isEmpty() ? qPrintable(ProgramReadOut::FailureText(failed.first().first().value<ProgramReadOut::Failure>()))
                                       : "read the whole program");
        QCOMPARE(finished.size(), reads ? 1 : 0);
        if (reads)
            QCOMPARE(finished.first().first().toByteArray(), program);
        else
            QVERIFY(mLink->mProgramCode.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLinkJobsBoard)
#include "tst_link_jobs_board.moc"
