#include "link/Module1.h"

#include <QTest>

namespace {

// Takes ints because a braced 0xFF would be a narrowing error for a signed char. The cast keeps
// the low eight bits, so 0xFF becomes the single byte FF.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

// Stands for the person at the screen: records what was asked and answers as told.
class RecordingPrompts final : public UserPrompts
{
public:
    void beep() override { ++mBeeps; }
    int msgDlg(const MsgDlgRequest &request) override
    {
        mRequests.append(request);
        return mAnswer;
    }
    void showPortSettings() override {}
    void messageBox(const QString &) override {}

    int mAnswer = 0;
    int mBeeps = 0;
    QList<MsgDlgRequest> mRequests;
};

}

class TestByteHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test row, even when a failed check returned early. The
    // recording prompts are a local of the test, so Module1 must not keep their address.
    void cleanup() { Module1::SetPrompts(nullptr); }

    void hexStr_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("0F") << bytes({0x0F}) << QStringLiteral("0F");
        QTest::newRow("01 FF") << bytes({0x01, 0xFF}) << QStringLiteral("01FF");
        QTest::newRow("00 0A FF") << bytes({0x00, 0x0A, 0xFF}) << QStringLiteral("000AFF");
        // As a signed char 0x80 is -128, and widening it without going through an unsigned type
        // would print FFFFFF80 instead of 80.
        QTest::newRow("high bits are not signs") << bytes({0x80, 0x9C, 0xE2}) << QStringLiteral("809CE2");
    }
    void hexStr()
    {
        QFETCH(QByteArray, input);
        QTEST(Module1::HexStr(input), "expected");
    }

    void hexStrOfEveryByteValue()
    {
        QByteArray all;
        QString expected;
        for (int i = 0; i < 256; ++i) {
            all.append(char(i));
            // The width of 2 with a zero fill keeps small values at two digits, and toUpper is
            // needed because arg writes hex in lower case: 10 becomes 0a, then 0A.
            expected += QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        }
        QCOMPARE(Module1::HexStr(all), expected);
    }

    void formatHex_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << QStringLiteral("00");
        QTest::newRow("15") << 15 << QStringLiteral("0F");
        QTest::newRow("16") << 16 << QStringLiteral("10");
        QTest::newRow("171") << 171 << QStringLiteral("AB");
        QTest::newRow("255") << 255 << QStringLiteral("FF");
        // Two digits are a minimum, not a limit: from 256 on the text grows instead of losing its
        // top digit.
        QTest::newRow("256") << 256 << QStringLiteral("100");
        QTest::newRow("300") << 300 << QStringLiteral("12C");
        QTest::newRow("65535") << 65535 << QStringLiteral("FFFF");
    }
    void formatHex()
    {
        QFETCH(int, value);
        QTEST(Module1::FormatHex(value), "expected");
    }

    void lowAndHighByte_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("low");
        QTest::addColumn<QByteArray>("high");
        // 1266 is 0x04F2, so the low byte is F2 and the high byte 04.
        QTest::newRow("1266") << 1266 << bytes({0xF2}) << bytes({0x04});
        QTest::newRow("255") << 255 << bytes({0xFF}) << bytes({0x00});
        QTest::newRow("0") << 0 << bytes({0x00}) << bytes({0x00});
        QTest::newRow("65536 drops bit 16") << 65536 << bytes({0x00}) << bytes({0x00});
        // The high byte means bits 8 to 15, here 56, not the topmost byte of the int.
        QTest::newRow("0x12345678") << 0x12345678 << bytes({0x78}) << bytes({0x56});
        // Negative values split by their two's complement bits. Dividing -1 by 256 would give 0
        // and so a high byte of 00, where FF is expected.
        QTest::newRow("-1") << -1 << bytes({0xFF}) << bytes({0xFF});
        QTest::newRow("-2") << -2 << bytes({0xFE}) << bytes({0xFF});
        QTest::newRow("-32768") << -32768 << bytes({0x00}) << bytes({0x80});
    }
    void lowAndHighByte()
    {
        QFETCH(int, value);
        QTEST(Module1::IntToChrLow(value), "low");
        QTEST(Module1::IntToChrHigh(value), "high");
    }

    void newString_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("expected");
        // An empty unit stands for one zero byte, so the count alone sets the length.
        QTest::newRow("3 of empty") << 3 << QByteArray() << bytes({0, 0, 0});
        QTest::newRow("six for servo positions") << 6 << QByteArray() << QByteArray(6, '\0');
        QTest::newRow("2 of 41 42") << 2 << bytes({0x41, 0x42}) << bytes({0x41, 0x42, 0x41, 0x42});
        QTest::newRow("1 of FF") << 1 << bytes({0xFF}) << bytes({0xFF});
        QTest::newRow("0 of anything") << 0 << bytes({0x41}) << QByteArray();
        QTest::newRow("0 of empty") << 0 << QByteArray() << QByteArray();
        // A negative count gives an empty result, just as zero does.
        QTest::newRow("negative count") << -4 << bytes({0x41}) << QByteArray();
    }
    void newString()
    {
        QFETCH(int, count);
        QFETCH(QByteArray, unit);
        QTEST(Module1::NewString(count, unit), "expected");
    }

    void msgDlgAsksThroughThePrompts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("answer");

        QTest::newRow("port not found, OK")
            << QStringLiteral("OK") << QString() << QStringLiteral("コントローラーに接続できませんでした...")
            << QStringLiteral("ケーブルが接続されていない可能性があります...") << QString() << 1;
        QTest::newRow("program read-out, cancelled")
            << QStringLiteral("開始") << QStringLiteral("キャンセル")
            << QStringLiteral("コントローラーに転送されているプログラムをコンピュータに読込みます。")
            << QStringLiteral("読込みには、少々時間がかかります。宜しいですか？") << QStringLiteral("プログラムの読込み") << 0;
        QTest::newRow("alternate button") << QStringLiteral("はい") << QStringLiteral("いいえ") << QStringLiteral("m")
                                          << QString() << QString() << 2;
    }
    void msgDlgAsksThroughThePrompts()
    {
        QFETCH(QString, action);
        QFETCH(QString, cancel);
        QFETCH(QString, message);
        QFETCH(QString, explanation);
        QFETCH(QString, title);
        QFETCH(int, answer);
        // Only the row answering 2 has a third button, so the other rows also check that an empty
        // alternate arrives empty.
        const QString alternate = answer == 2 ? QStringLiteral("別") : QString();

        RecordingPrompts prompts;
        prompts.mAnswer = answer;
        Module1::SetPrompts(&prompts);
        QCOMPARE(Module1::MsgDlg(2, action, cancel, alternate, message, explanation, title), answer);

        // Checked before first(), which must not be called on an empty list; a failed QCOMPARE
        // leaves the test here.
        QCOMPARE(prompts.mRequests.size(), 1);
        const MsgDlgRequest &asked = prompts.mRequests.first();
        QCOMPARE(asked.mIcon, 2);
        QCOMPARE(asked.mAction, action);
        QCOMPARE(asked.mCancel, cancel);
        QCOMPARE(asked.mAlternate, alternate);
        QCOMPARE(asked.mMessage, message);
        QCOMPARE(asked.mExplanation, explanation);
        QCOMPARE(asked.mTitle, title);

        // A total of one beep also shows that MsgDlg did not beep by itself.
        Module1::Beep();
        QCOMPARE(prompts.mBeeps, 1);
    }

    // With nobody to ask, MsgDlg returns 0, the same answer as the cancelled row above, so the
    // question does not count as confirmed. Beep only has to return.
    void withoutPromptsNothingBlocks()
    {
        Module1::SetPrompts(nullptr);
        QCOMPARE(Module1::MsgDlg(2, QStringLiteral("開始"), QStringLiteral("キャンセル"), QString(), QStringLiteral("m"),
                                 QString(), QString()),
                 0);
        Module1::Beep();
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below has to stay because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestByteHelpers)
#include "tst_bytehelpers.moc"
