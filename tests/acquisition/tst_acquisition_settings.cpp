/*
 * Checks the pure functions that turn the acquisition settings, given as a menu row or typed text,
 * into values a run can use. Most tests are tables: a data slot adds rows of input and expected
 * results, and the slot of the same name fetches one row and compares. The functions are called
 * directly, with no window or port, and the tests share no state, so their order does not matter.
 * The address texts go through both the parser and the target row that uses it, so the two cannot
 * drift apart.
 */
#include "acquisition/AcquisitionSettings.h"

#include <QTest>

using namespace AcquisitionSettings;

class TestAcquisitionSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: targetRows() runs once for each row that targetRows_data()
    // adds, so renaming one without the other breaks the link.
    void targetRows_data();
    void targetRows();
    void separatorsAreNoTargets();
    void addressTexts_data();
    void addressTexts();
    void intervalAndStopCount_data();
    void intervalAndStopCount();
};

void TestAcquisitionSettings::targetRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("controllerData");
    QTest::addColumn<QByteArray>("cmd");
    QTest::addColumn<int>("address");   // -1: the row leaves the address alone
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<bool>("addressControls");

    // The explicit length 3 keeps the zero bytes; without it the literal would end at its first
    // zero and leave one byte.
    QTest::newRow("AD 0") << 0 << "AD 0" << true << QByteArray("\xE2\x00\x00", 3) << -1 << 255 << false;
    QTest::newRow("AD 7") << 7 << "AD 7" << true << QByteArray("\xE2\x07\x00", 3) << -1 << 255 << false;
    QTest::newRow("SRAM first") << 9 << "SRAM 0x0140" << false << QByteArray() << 320 << 255 << false;
    // SRAM addresses count up from the first row: row 19 is 320 + (19 - 9) = 330 = 0x014A.
    QTest::newRow("SRAM A") << 19 << "SRAM 0x014A" << false << QByteArray() << 0x014A << 255 << false;
    QTest::newRow("SRAM last") << 24 << "SRAM 0x014F" << false << QByteArray() << 335 << 255 << false;
    // The expected 0x0530 is the text that targetRows() passes in with every row.
    QTest::newRow("typed address") << 25 << "SRAM ADDRESS" << false << QByteArray() << 0x0530 << 255 << true;
    // Here and in the IN rows the second byte counts from 1, so BYTEIN 0 sends 0x01 and IN 63
    // sends 0x40 (64); the AD rows count from 0.
    QTest::newRow("BYTEIN 0") << 27 << "BYTEIN 0" << true << QByteArray("\xE1\x01\x00", 3) << -1 << 255 << false;
    QTest::newRow("BYTEIN 7") << 34 << "BYTEIN 7" << true << QByteArray("\xE1\x08\x00", 3) << -1 << 255 << false;
    QTest::newRow("IN 0") << 36 << "IN 0" << true << QByteArray("\xE0\x01\x00", 3) << -1 << 1 << false;
    QTest::newRow("IN 63") << 99 << "IN 63" << true << QByteArray("\xE0\x40\x00", 3) << -1 << 1 << false;
}

void TestAcquisitionSettings::targetRows()
{
    // Each QFETCH must repeat the name and type given to addColumn; a mismatch shows up when the
    // test runs, not when it compiles.
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(bool, controllerData);
    QFETCH(QByteArray, cmd);
    QFETCH(int, address);
    QFETCH(int, maxValue);
    QFETCH(bool, addressControls);

    QCOMPARE(TargetRowText(row), text);
    const TargetRequest request = TargetRowRequest(row, QStringLiteral("0x0530"));
    QVERIFY(request.mValid);
    QCOMPARE(request.mControllerData, controllerData);
    QCOMPARE(request.mCmd, cmd);
    QCOMPARE(request.mSetsAddress, address >= 0);
    // With -1 expected, mAddress is left unchecked, since the request does not set it.
    if (address >= 0)
        QCOMPARE(request.mAddress, address);
    QCOMPARE(request.mMaxValue, maxValue);
    QCOMPARE(request.mAddressControls, addressControls);
}

void TestAcquisitionSettings::separatorsAreNoTargets()
{
    int separators = 0;
    // Runs one step past both ends, so that -1 and cTargetRowCount are checked as invalid too.
    for (int row = -1; row <= cTargetRowCount; ++row) {
        const bool valid = TargetRowRequest(row, QString()).mValid;
        if (row == 8 || row == 26 || row == 35) {
            QCOMPARE(TargetRowText(row), QStringLiteral("-"));
            QVERIFY(!valid);
            ++separators;
        } else {
            QCOMPARE(valid, row >= 0 && row < cTargetRowCount);
        }
    }
    // Guards against a list that got shorter: with 30 rows the loop would never reach row 35 and
    // would count only 2.
    QCOMPARE(separators, 3);
}

void TestAcquisitionSettings::addressTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("up");
    QTest::addColumn<QString>("down");

    QTest::newRow("0x prefix") << "0x0530" << 0x0530 << "0x0531" << "0x052F";
    QTest::newRow("upper-case 0X") << "0X0530" << 0x0530 << "0x0531" << "0x052F";
    QTest::newRow("bare") << "0530" << 0x0530 << "0x0531" << "0x052F";
    QTest::newRow("odd digits") << "530" << 0x0530 << "0x0531" << "0x052F";
    QTest::newRow("&h prefix") << "&h530" << 0x0530 << "0x0531" << "0x052F";
    QTest::newRow("&H prefix") << "&H530" << 0x0530 << "0x0531" << "0x052F";
    QTest::newRow("spaces anywhere") << " 0x 05 30 " << 0x0530 << "0x0531" << "0x052F";
    QTest::newRow("lower-case digits") << "0xabcd" << 0xABCD << "0xABCE" << "0xABCC";
    // Text without a hex digit reads as 0, so a step up gives 0x01.
    QTest::newRow("empty") << "" << 0 << "0x01" << "0x00";
    QTest::newRow("no digits") << "zz" << 0 << "0x01" << "0x00";
    QTest::newRow("stops at non-hex") << "12G4" << 0x12 << "0x13" << "0x11";
    // Digits come in pairs: 0xFF + 1 needs three digits and is written with four, and 0x0100 - 1
    // drops back to two.
    QTest::newRow("FF up gains a digit pair") << "0xFF" << 0xFF << "0x0100" << "0xFE";
    QTest::newRow("0FFF up") << "0x0FFF" << 0x0FFF << "0x1000" << "0x0FFE";
    QTest::newRow("down from 0 stays") << "0x00" << 0 << "0x01" << "0x00";
    QTest::newRow("down from 0x0100") << "0x0100" << 0x0100 << "0x0101" << "0xFF";
    QTest::newRow("32-bit top") << "0x7FFFFFFF" << 0x7FFFFFFF << "0x80000000" << "0x7FFFFFFE";
    // Reads as -1: one up is 0, and one down is -2, which is shown as 0x00 like other steps below
    // zero.
    QTest::newRow("wraps negative") << "0xFFFFFFFF" << -1 << "0x00" << "0x00";
    // Nine digits overflow 32 bits; the leading 1 is shifted out and 0x23456789 stays.
    QTest::newRow("past eight digits keeps the low bits") << "0x123456789" << 0x23456789 << "0x2345678A" << "0x23456788";
}

void TestAcquisitionSettings::addressTexts()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(QString, up);
    QFETCH(QString, down);

    QCOMPARE(HexAddressToNum(text), value);
    QCOMPARE(StepAddressText(text, +1), up);
    QCOMPARE(StepAddressText(text, -1), down);
    // The typed-address row reads the field the same way.
    QCOMPARE(TargetRowRequest(cTypedAddressRow, text).mAddress, value);
}

void TestAcquisitionSettings::intervalAndStopCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("intervalMicros");
    QTest::addColumn<quint32>("total");

    // All 32 bits set stands for no automatic stop.
    const quint32 none = 4294967295u;
    QTest::newRow("plain") << "500" << 500000.0 << 500u;
    QTest::newRow("menu row with unit") << "5000ms" << 5000000.0 << 5000u;
    // The interval keeps the fraction (2.5 ms is 2500 µs) while the count drops it; .5 therefore
    // becomes a count of 0, which means no stop.
    QTest::newRow("fraction") << "2.5" << 2500.0 << 2u;
    QTest::newRow("leading fraction point") << ".5" << 500.0 << none;
    QTest::newRow("leading spaces") << "  20" << 20000.0 << 20u;
    QTest::newRow("しない") << "しない" << 0.0 << none;
    QTest::newRow("empty") << "" << 0.0 << none;
    QTest::newRow("zero") << "0" << 0.0 << none;
    // The sign survives in the interval, but a count below 1 is no stop.
    QTest::newRow("negative") << "-5" << -5000.0 << none;
    QTest::newRow("one") << "1" << 1000.0 << 1u;
    QTest::newRow("largest count") << "2147483647" << 2147483647000.0 << 2147483647u;
    QTest::newRow("2^31 is no stop") << "2147483648" << 2147483648000.0 << none;
    QTest::newRow("all bits is no stop") << "4294967295" << 4294967295000.0 << none;
    QTest::newRow("beyond 32 bits is no stop") << "99999999999" << 99999999999000.0 << none;
    QTest::newRow("exponent") << "1e3x" << 1000000.0 << 1000u;
    // An e without digits after it is not part of the number, so 7 remains.
    QTest::newRow("dangling exponent") << "7e" << 7000.0 << 7u;
    QTest::newRow("overflowing exponent") << "1e999" << 0.0 << none;
    // Finite in ms, beyond the double range in µs: no interval at all rather than an endless one.
    QTest::newRow("overflowing in µs") << "1e306" << 0.0 << none;
    QTest::newRow("overflowing in µs, negative") << "-1e306" << 0.0 << none;
    // 1e305 ms times 1000 is 1e308, still below the double limit of about 1.8e308.
    QTest::newRow("largest that fits in µs") << "1e305" << 1e308 << none;
    QTest::newRow("sign without digits") << "-" << 0.0 << none;
}

void TestAcquisitionSettings::intervalAndStopCount()
{
    QFETCH(QString, text);
    QFETCH(double, intervalMicros);
    QFETCH(quint32, total);

    // QCOMPARE allows doubles a tiny relative difference, which is nothing at zero, so rows
    // expecting 0.0 need an exact zero.
    QCOMPARE(IntervalFromText(text), intervalMicros);
    QCOMPARE(TotalFromText(text), total);
}

// Needs no display, as it creates a QCoreApplication. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAcquisitionSettings)
#include "tst_acquisition_settings.moc"
