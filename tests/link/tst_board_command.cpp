// What the board may hold after an exchange ends early, and the bytes that bring it back, checked
// against a model of the board's command parser written from the wire protocol alone.

#include "link/BoardCommand.h"

#include <QTest>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Bytes a read takes, by its opening byte; 0 for anything that is not a read.
int readLength(quint8 opener)
{
    switch (opener) {
    case 0xF7: case 0xB3: case 0xF2:
        return 4;
    case 0xE0: case 0xE1: case 0xE2:
        return 3;
    case 0xB0:
        return 2;
    default:
        return opener >= 0xD3 && opener <= 0xDB ? 7 : 0;
    }
}

struct Parsed
{
    // Every command the board opened, in order; false when one was not a read.
    bool mOnlyReads = true;
    // What the board holds at the end.
    QByteArray mHeld;
};

// A board that keeps what it holds: each byte either opens a command or goes on with the one
// held. Anything that is not a read stops the parse as harmful.
Parsed parse(QByteArray held, const QByteArray &bytes)
{
    Parsed out;
    for (char c : bytes) {
        held += c;
        const int length = readLength(quint8(held[0]));
        if (length == 0) {
            out.mOnlyReads = false;
            break;
        }
        if (held.size() == length)
            held.clear();
    }
    out.mHeld = held;
    return out;
}

}

class TestBoardCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resyncBringsAnyHeldReadBack_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::newRow("nothing") << QByteArray();
        for (const char *opener : {"F7", "B3", "F2", "E0", "E1", "E2", "B0", "D3", "DB"}) {
            const QByteArray first = hex(opener);
            for (int k = 1; k < readLength(quint8(first[0])); ++k) {
                QByteArray held = first + QByteArray(k - 1, '\x41');
                QTest::addRow("%s holding %d", opener, k) << held;
            }
        }
    }
    void resyncBringsAnyHeldReadBack()
    {
        QFETCH(QByteArray, held);
        const Parsed kept = parse(held, BoardCommand::ResyncSequence());
        QVERIFY(kept.mOnlyReads);
        QCOMPARE(kept.mHeld.toHex(' '), QByteArray());
        // A board that forgets what it holds at a pause, wherever the pause falls, only reads.
        const QByteArray sequence = BoardCommand::ResyncSequence();
        for (qsizetype cut = 0; cut <= sequence.size(); ++cut) {
            QVERIFY(parse(held, sequence.left(cut)).mOnlyReads);
            QVERIFY2(parse({}, sequence.mid(cut)).mOnlyReads, qPrintable(QString::number(cut)));
        }
    }

    // The bytes sent after one exchange ended early bring back whatever first bytes of it the board
    // holds, and open only reads, also for a board that forgets at a pause; they are never longer
    // than the general sequence.
    void resyncForWhatOneExchangeLeft_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("lastAnswered");
        for (const char *opener : {"F7", "B3", "F2", "E0", "E1", "E2", "B0", "D3", "DB"}) {
            const QByteArray first = hex(opener);
            const int length = readLength(quint8(first[0]));
            for (int k = 1; k <= length; ++k) {
                // Address and payload bytes that would open harmful commands on their own.
                const QByteArray sent = (first + hex("E6F8F4E7EC0300")).left(k);
                for (const bool answered : {false, true}) {
                    if (k == length && answered)
                        continue;
                    QTest::addRow("%s, %d sent, last %s", opener, k, answered ? "answered" : "unanswered")
                        << sent << answered;
                }
            }
        }
    }
    void resyncForWhatOneExchangeLeft()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, lastAnswered);
        BoardCommandTracker tracker;
        for (char b : sent)
            tracker.Sent(quint8(b));
        tracker.ExchangeAbandoned(lastAnswered);
        QCOMPARE(int(tracker.Needed()), int(BoardCommandTracker::Need::Resync));
        const QByteArray bytes = tracker.ResyncBytes();
        QVERIFY(bytes.size() <= BoardCommand::ResyncSequence().size());
        for (qsizetype k = 0; k <= sent.size(); ++k) {
            const QByteArray held = sent.left(k);
            if (held.size() == readLength(quint8(sent[0])))
                continue;
            const Parsed kept = parse(held, bytes);
            QVERIFY2(kept.mOnlyReads && kept.mHeld.isEmpty(), qPrintable(held.toHex(' ') + " + " + bytes.toHex(' ')));
            for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
                QVERIFY(parse(held, bytes.left(cut)).mOnlyReads);
                QVERIFY(parse({}, bytes.mid(cut)).mOnlyReads);
            }
        }
        // Once its bytes have started to go out, the board may hold part of them instead.
        tracker.ResyncStarted();
        QCOMPARE(tracker.ResyncBytes(), BoardCommand::ResyncSequence());
        tracker.Resynced();
        QCOMPARE(int(tracker.Needed()), int(BoardCommandTracker::Need::Nothing));
    }

    // What the tracker concludes from the bytes sent and how the exchange ended.
    void whatTheBoardMayHold_data()
    {
        QTest::addColumn<QList<QByteArray>>("exchanges");
        QTest::addColumn<QByteArray>("ends");
        QTest::addColumn<int>("need");
        using Need = BoardCommandTracker::Need;
        auto row = [](const char *name, QList<QByteArray> exchanges, QByteArray ends, Need need) {
            QTest::newRow(name) << exchanges << ends << int(need);
        };
        // ends: per exchange, c completed, a abandoned with its last byte answered, u unanswered.
        row("read completed", {hex("F7410100")}, "c", Need::Nothing);
        row("read lost at its first byte", {hex("F7")}, "u", Need::Resync);
        row("read cut after an answered address byte", {hex("F741")}, "a", Need::Resync);
        row("read whose value was lost", {hex("F7410100")}, "u", Need::Resync);
        row("A/D payload shorter than its command", {hex("E205")}, "c", Need::Resync);
        row("one-byte command unanswered", {hex("F3")}, "u", Need::Nothing);
        row("servo position lost after its channel", {hex("E603")}, "u", Need::Reset);
        row("servo list lost in its second command", {hex("E703E6")}, "u", Need::Reset);
        row("servo position completed", {hex("E6035A")}, "c", Need::Nothing);
        row("SRAM write, datum unanswered", {hex("F802005A")}, "u", Need::Reset);
        row("transmission left where it stops", {hex("EC")}, "a", Need::Reset);
        row("information tail left where it stops", {hex("F0000102030405F7F20400F7F30400F2")}, "a", Need::Resync);
        row("a later read does not undo a reset", {hex("E603"), hex("F7")}, "uu", Need::Reset);
        row("a later completed read keeps a resync", {hex("F741"), hex("F7410100")}, "ac", Need::Resync);
    }
    void whatTheBoardMayHold()
    {
        QFETCH(QList<QByteArray>, exchanges);
        QFETCH(QByteArray, ends);
        QFETCH(int, need);
        BoardCommandTracker tracker;
        for (qsizetype i = 0; i < exchanges.size(); ++i) {
            for (char b : exchanges.at(i))
                tracker.Sent(quint8(b));
            if (ends.at(i) == 'c')
                tracker.ExchangeCompleted();
            else
                tracker.ExchangeAbandoned(ends.at(i) == 'a');
        }
        QCOMPARE(int(tracker.Needed()), need);
        tracker.Resynced();
        QCOMPARE(int(tracker.Needed()), need == int(BoardCommandTracker::Need::Reset) ? need : 0);
        tracker.BoardReset();
        QCOMPARE(int(tracker.Needed()), 0);
    }
};

QTEST_GUILESS_MAIN(TestBoardCommand)
#include "tst_board_command.moc"
