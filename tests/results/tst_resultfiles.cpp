/*
 * Checks the saved files from both sides: what the export writes as tab text, comma-separated text
 * and workbook, and what the reader makes of such files, whether whole, cut, damaged or oversized.
 * Fill puts samples into a shared engine, a ResultListModel presents them, an export function
 * writes the file, and SavedRun::Read turns it back into samples for comparison. Workbooks are
 * also taken apart without the program's own reader, through minizip and an XML reader, so that a
 * mistake shared by writer and reader still shows. Hand-made workbooks with huge contents test the
 * reader's limits, with peak memory measured around the read. Refusals are compared with the exact
 * text shown to the user.
 */
#include "FileBytes.h"
#include "acquisition/AcquisitionRun.h"
#include "platform/MicroClock.h"
#include "results/ExcelWritterExtension.h"
#include "results/ExportFormat.h"
#include "results/NumberPattern.h"
#include "results/ResultListModel.h"
#include "results/ResultStatistics.h"
#include "results/SavedRun.h"
#include "platform/WorkProgress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <unzip.h>
#include <zip.h>

#include <clocale>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace {

using Values = QList<int>;
using Seconds = QList<double>;

// Replaces the engine's samples with the given ones. Each value needs its own entry in seconds,
// counted from a start time of 5 s; the factor 1e6 turns it into the engine's microseconds.
void Fill(AcquisitionRun &engine, const Values &values, const Seconds &seconds)
{
    engine.mData.Clear();
    engine.mStartTime = 5e6;
    for (qsizetype i = 0; i < values.size(); ++i)
        engine.mData.Append(ADINDataClass(quint8(values.at(i)), engine.mStartTime + seconds.at(i) * 1e6));
}

// One part of a zip archive, through minizip as a spreadsheet program would take it apart.
QByteArray ZipPart(const QString &archive, const char *name)
{
    // Each failure gives an empty result, so a part that is absent looks the same as one without
    // content.
    unzFile zip = unzOpen64(QFile::encodeName(archive).constData());
    if (!zip)
        return {};
    QByteArray bytes;
    // The 1 asks for an exact match of upper and lower case. Opening acts on the entry that the
    // search has just made current, so the order matters.
    if (unzLocateFile(zip, name, 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[65536];
        int got = 0;
        // Zero means the end of the part and a negative number an error; both end the loop with
        // the bytes read so far.
        while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, got);
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return bytes;
}

// A sheet cell as the XML has it: type attribute, style index and text (value or inline string).
struct Cell
{
    // Empty when the cell has no type attribute, which in a sheet means a number.
    QString mType;
    QString mStyle;
    QString mText;
};

// Returns the cells of a sheet under their references, such as "B2". It goes through the XML once
// and remembers the last cell opened, to which the value or text element inside it then belongs.
QHash<QString, Cell> SheetCells(const QByteArray &xml)
{
    QHash<QString, Cell> cells;
    QXmlStreamReader reader(xml);
    QString reference;
    // atEnd() is also true after a parse error, so broken XML ends the loop and gives the cells
    // found until then.
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == u"c") {
            reference = reader.attributes().value(QStringLiteral("r")).toString();
            cells[reference] = {reader.attributes().value(QStringLiteral("t")).toString(),
                                reader.attributes().value(QStringLiteral("s")).toString(), QString()};
        } else if (reader.name() == u"v" || reader.name() == u"t") {
            // Text is added, not assigned, because one cell may hold its text in several pieces.
            cells[reference].mText += reader.readElementText();
        }
    }
    return cells;
}

// The number format code that style index s of the workbook's styles gives a cell.
QString FormatCode(const QByteArray &styles, int s)
{
    // The lookup has two steps: the style index picks an entry of cellXfs, and that entry's
    // numFmtId picks the format code.
    QHash<int, QString> codes;
    QList<int> cellFormats;
    // xf elements also occur in other lists of the styles part. Counting those as well would shift
    // the index.
    bool inCellFormats = false;
    QXmlStreamReader reader(styles);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == u"numFmt")
            codes[reader.attributes().value(QStringLiteral("numFmtId")).toInt()] =
                reader.attributes().value(QStringLiteral("formatCode")).toString();
        else if (reader.isStartElement() && reader.name() == u"cellXfs")
            inCellFormats = true;
        else if (reader.isEndElement() && reader.name() == u"cellXfs")
            inCellFormats = false;
        else if (inCellFormats && reader.isStartElement() && reader.name() == u"xf")
            cellFormats << reader.attributes().value(QStringLiteral("numFmtId")).toInt();
    }
    // An index past the list, or a format with no code written in the styles, gives an empty text.
    return s < cellFormats.size() ? codes.value(cellFormats.at(s)) : QString();
}

QString TimeText(const ADINDataClass &sample, double startTime)
{
    // Microseconds become seconds with three decimals. A text file keeps no more than that, so
    // times are compared after this rounding and not as raw numbers.
    return NumberPattern::Format((sample.mTime - startTime) / 1e6, u"#.000");
}

QStringList StatisticTexts(const ResultStatistics &s)
{
    return {s.AverageText(), s.StdDivText(), s.MinText(), s.MaxText(), s.CountText(), s.SumText()};
}

// One part of a hand-made workbook: its opening, count units (the i-th made by mMake when it is
// given, else mUnit), its end.
struct Part
{
    const char *mName;
    QByteArray mHead;
    QByteArray mUnit;
    // With the default of zero, a part consists of its head and tail alone.
    qint64 mCount = 0;
    QByteArray mTail;
    // Gets the unit's index, counted from 0, for content in which each unit differs.
    std::function<QByteArray(qint64 i)> mMake;
};

// A workbook of the parts the reader takes (its sheet "AD 0" is xl/worksheets/sheet1.xml),
// deflated by minizip as a spreadsheet program's zip would be: a few kilobytes may inflate to
// a hundred megabytes. The units are written as they are made, never held whole.
bool WriteWorkbook(const QString &file, const QList<Part> &parts)
{
    // These two parts lead from the sheet's name to its XML: the sheet entry names rId1, and the
    // relationship with that id names the sheet file.
    const QList<Part> fixed = {
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="AD 0" sheetId="1" r:id="rId1"/></sheets></workbook>)", {}, 0, {}, {}},
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)", {}, 0, {}, {}},
    };
    zipFile zip = zipOpen64(QFile::encodeName(file).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    // After the first failure each later write is skipped through the &&, and the result is false.
    bool ok = true;
    for (const Part &part : fixed + parts) {
        ok = ok && zipOpenNewFileInZip64(zip, part.mName, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 0) == ZIP_OK;
        const auto write = [&](const QByteArray &bytes) {
            ok = ok && (bytes.isEmpty() || zipWriteInFileInZip(zip, bytes.constData(), unsigned(bytes.size())) == ZIP_OK);
        };
        write(part.mHead);
        QByteArray block;
        for (qint64 i = 0; i < part.mCount && ok; ++i) {
            // Units are gathered into blocks of about 1 MiB, so a unit of a single byte does not
            // cost one zip call each. The last unit writes out whatever is left.
            block += part.mMake ? part.mMake(i) : part.mUnit;
            if (block.size() >= (1 << 20) || i + 1 == part.mCount) {
                write(block);
                block.clear();
            }
        }
        write(part.mTail);
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first in the expression, so the archive is closed even when an earlier step
    // has failed.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// The most memory the process has held so far.
qint64 PeakBytes()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes. It is a high-water mark that never falls, so only the
    // difference between two calls says something about the work between them.
    return qint64(usage.ru_maxrss) * 1024;
}

// The cells carry no reference, so a cell's column follows only from its place in the row.
const QByteArray cHeadingRow(R"(<row r="1"><c t="inlineStr"><is><t>#</t></is></c><c t="inlineStr"><is><t>Dec</t></is></c>)"
                             R"(<c t="inlineStr"><is><t>Hex</t></is></c><c t="inlineStr"><is><t>Time (s)</t></is></c></row>)");

}

class TestResultFiles : public QObject
{
    Q_OBJECT

private slots:
    void workbookCellsAndTypes();
    void workbookNumbersIgnoreTheLocale();
    void workbookRefusesMoreRowsThanASheetHolds();
    void commaSeparatedBytes();
    void writtenThenOpened_data();
    void writtenThenOpened();
    void cancelledWorkChangesNothing_data();
    void cancelledWorkChangesNothing();
    void damagedFilesAreRefused_data();
    void damagedFilesAreRefused();
    void cutLastLineIsLeftOut_data();
    void cutLastLineIsLeftOut();
    void workbookBombsAreRefused_data();
    void workbookBombsAreRefused();
    void typeNames_data();
    void typeNames();
    void sheetNames_data();
    void sheetNames();

private:
    // Shared by the tests; each of them refills it before building a list on it.
    AcquisitionRun mEngine{Platform::microClock()};
    // Files from earlier tests and rows stay here until the test object goes. A test that looks at
    // the folder's whole content makes one of its own.
    QTemporaryDir mDir;
};

void TestResultFiles::workbookCellsAndTypes()
{
    Fill(mEngine, {10, 255, 0}, {0.0123, 1.5, 62.25});
    ResultListModel list(mEngine);
    list.Rebuild();
    const QString file = mDir.filePath(QStringLiteral("cells.xlsx"));
    QCOMPARE(ExcelWritterExtension::saveAsXlsxFile(list, file, QStringLiteral("AD 0")), QString());

    // The data sheet has to come before the statistics sheet, as the order here is the order of
    // the tabs.
    const QByteArray workbook = ZipPart(file, "xl/workbook.xml");
    QVERIFY2(workbook.contains("<sheet name=\"AD 0\""), workbook.constData());
    QVERIFY(workbook.contains(QStringLiteral("<sheet name=\"統計\"").toUtf8()));
    QVERIFY(workbook.indexOf("AD 0") < workbook.indexOf(QStringLiteral("統計").toUtf8()));

    const QHash<QString, Cell> rows = SheetCells(ZipPart(file, "xl/worksheets/sheet1.xml"));
    const QStringList headings{"#", "Dec", "Hex", "Time (s)"};
    for (int c = 0; c < 4; ++c) {
        // Builds the references A1 to D1 for the heading row.
        const Cell heading = rows.value(QChar(u'A' + c) + QStringLiteral("1"));
        QCOMPARE(heading.mText, headings.at(c));
        QVERIFY(heading.mType == u"inlineStr" || heading.mType == u"s");
    }
    const QStringList hex{"0A", "FF", "00"};
    const QList<double> seconds{0.0123, 1.5, 62.25};
    const QByteArray styles = ZipPart(file, "xl/styles.xml");
    for (int r = 0; r < 3; ++r) {
        // The heading takes sheet row 1, so sample 1 is in row 2, while mData below counts from 1.
        const QString row = QString::number(r + 2);
        // A number cell has no type or the type "n".
        const Cell number = rows.value(QStringLiteral("A") + row);
        QVERIFY(number.mType.isEmpty() || number.mType == u"n");
        QCOMPARE(number.mText.toDouble(), double(r + 1));
        const Cell dec = rows.value(QStringLiteral("B") + row);
        QVERIFY(dec.mType.isEmpty() || dec.mType == u"n");
        QCOMPARE(dec.mText.toInt(), mEngine.mData[r + 1].mValue);
        const Cell hexCell = rows.value(QStringLiteral("C") + row);
        // Hex must be text: as a number, "00" would show as 0 and "0A" would not be a number at
        // all.
        QCOMPARE(hexCell.mType, QStringLiteral("inlineStr"));
        QCOMPARE(hexCell.mText, hex.at(r));
        const Cell time = rows.value(QStringLiteral("D") + row);
        QVERIFY(time.mType.isEmpty() || time.mType == u"n");
        // The cell keeps the unrounded seconds, here 0.0123; only its format 0.000 limits what is
        // shown to three decimals.
        QVERIFY(qAbs(time.mText.toDouble() - seconds.at(r)) < 1e-9);
        QCOMPARE(FormatCode(styles, time.mStyle.toInt()), QStringLiteral("0.000"));
    }
    // Three samples fill rows 2 to 4, so row 5 must not exist.
    QVERIFY(!rows.contains(QStringLiteral("A5")));

    // The statistics of the three rows, as numbers beside their captions.
    const QHash<QString, Cell> statistics = SheetCells(ZipPart(file, "xl/worksheets/sheet2.xml"));
    const ResultStatistics expected = ResultStatistics::Compute(mEngine.mData);
    const QStringList captions{"平均値", "標準誤差", "最小値", "最大値", "データ数", "合計値"};
    // The count is 3 and the sum 10 + 255 + 0 = 265; the mean and the standard error come from the
    // same computation the program uses.
    const QList<double> values{expected.mAverage, expected.mStandardDeviation, 0, 255, 3, 265};
    for (int r = 0; r < 6; ++r) {
        const QString row = QString::number(r + 1);
        QCOMPARE(statistics.value(QStringLiteral("A") + row).mText, captions.at(r));
        const Cell value = statistics.value(QStringLiteral("B") + row);
        QVERIFY(value.mType.isEmpty() || value.mType == u"n");
        QVERIFY2(qAbs(value.mText.toDouble() - values.at(r)) < 1e-9, qPrintable(captions.at(r) + value.mText));
    }
}

void TestResultFiles::workbookNumbersIgnoreTheLocale()
{
    // A locale that writes a decimal comma, made here from the system's locale sources.
    QTemporaryDir locales;
    QProcess make;
    make.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                             QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
    // Without the tool or the locale sources the test is skipped, since it could not create the
    // condition it checks.
    if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0)
        QSKIP("no locale with a decimal comma can be made here");
    // The C library looks for locales in LOCPATH, so it must be set before setlocale is called.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    // The outcome is only stored here and checked after the guard below exists, so that a failing
    // check still puts the locale back.
    const bool set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    const auto restore = qScopeGuard([] {
        std::setlocale(LC_NUMERIC, "C");
        qunsetenv("LOCPATH");
    });
    QVERIFY(set);
    // Proves that a decimal comma is really in force; otherwise the rest would pass without
    // testing anything.
    QCOMPARE(QByteArray(printed), QByteArray("0,5"));

    Fill(mEngine, {7}, {0.25});
    ResultListModel list(mEngine);
    list.Rebuild();
    const QString file = mDir.filePath(QStringLiteral("locale.xlsx"));
    QCOMPARE(ExcelWritterExtension::saveAsXlsxFile(list, file, QStringLiteral("AD 0")), QString());
    // D2 is the time of the first sample. A workbook's XML needs a decimal point, so "0,25" would
    // not be a number there.
    QCOMPARE(SheetCells(ZipPart(file, "xl/worksheets/sheet1.xml")).value(QStringLiteral("D2")).mText,
             QStringLiteral("0.25"));
    // The locale of the program is as it was.
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    QCOMPARE(QByteArray(printed), QByteArray("0,5"));
}

void TestResultFiles::workbookRefusesMoreRowsThanASheetHolds()
{
    mEngine.mData.Clear();
    // Room for about a million samples is taken at once, so the list need not grow step by step.
    mEngine.mData.Reserve(ExcelWritterExtension::cWorkbookMaxRows + 1);
    // The loop includes its limit, which makes exactly one sample too many. A sheet has 1048576
    // rows, and the heading leaves 1048575 of them for samples.
    for (qint64 i = 0; i <= ExcelWritterExtension::cWorkbookMaxRows; ++i)
        mEngine.mData.Append(ADINDataClass(1, double(i)));
    ResultListModel list(mEngine);
    list.Rebuild();
    const QString file = mDir.filePath(QStringLiteral("long.xlsx"));
    const QString reason = ExcelWritterExtension::saveAsXlsxFile(list, file, QStringLiteral("AD 0"));
    QVERIFY2(reason.contains(QStringLiteral("1048575")), qPrintable(reason));
    // The refusal must not leave an empty or half-written file behind.
    QVERIFY(!QFile::exists(file));
}

void TestResultFiles::commaSeparatedBytes()
{
    Fill(mEngine, {10, 255}, {0.0123, 62.25});
    ResultListModel list(mEngine);
    list.Rebuild();
    const QString file = mDir.filePath(QStringLiteral("run.csv"));
    QCOMPARE(ExcelWritterExtension::saveAsCsvFile(list, file), QString());
    // No byte-order mark, CR LF after every record, the seconds with a leading zero.
    QCOMPARE(ReadFileBytes(file), QByteArray("#,Dec,Hex,Time (s)\r\n1,10,0A,0.012\r\n2,255,FF,62.250\r\n"));
}

void TestResultFiles::writtenThenOpened_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("target");
    QTest::addColumn<Values>("values");
    QTest::addColumn<Seconds>("seconds");
    QTest::addColumn<QByteArray>("lastLine");   // of the text formats: what the file ends with
    // The largest value the input can give, not the largest one read: the samples 1 and 2 below
    // still expect 255, and only the one-bit input expects 1.
    QTest::addColumn<int>("maxValue");

    struct Content
    {
        const char *mName;
        const char *mTarget;
        Values mValues;
        Seconds mSeconds;
        const char *mTabLine;
        const char *mCommaLine;
        int mMaxValue;
    };
    // The last lines show how the text formats differ: a time below one second is ".012" with tabs
    // but "0.012" with commas. 999999.999 and 1000000.0 cover the step to one more digit.
    const QList<Content> contents = {
        {"no samples", "AD 0", {}, {}, "#\tDec\tHex\tTime (s)\t\r", "#,Dec,Hex,Time (s)\r\n", 255},
        {"one sample", "AD 0", {10}, {0.0123}, "1\t10\t0A\t.012\t\r", "1,10,0A,0.012\r\n", 255},
        {"a million seconds", "SRAM 0x0530", {1, 2}, {999999.999, 1000000.0}, "2\t2\t02\t1000000.000\t\r",
         "2,2,02,1000000.000\r\n", 255},
        {"values 0 and 255", "BYTEIN 3", {0, 255, 0}, {0.5, 1.0, 1.5}, "3\t0\t00\t1.500\t\r", "3,0,00,1.500\r\n", 255},
        {"one-bit input", "IN 3", {0, 1, 1}, {0.1, 0.2, 0.3}, "3\t1\t01\t.300\t\r", "3,1,01,0.300\r\n", 1},
    };
    // Each content becomes three rows, one for each file type.
    for (const Content &c : contents) {
        QTest::addRow("text, %s", c.mName) << int(ExportFormat::cTabText) << c.mTarget << c.mValues << c.mSeconds
                                           << QByteArray(c.mTabLine) << c.mMaxValue;
        // A workbook is a zip and has no last line to compare; the empty text makes the test skip
        // that check.
        QTest::addRow("workbook, %s", c.mName) << int(ExportFormat::cWorkbook) << c.mTarget << c.mValues
                                               << c.mSeconds << QByteArray() << c.mMaxValue;
        QTest::addRow("comma-separated, %s", c.mName) << int(ExportFormat::cCommaSeparated) << c.mTarget
                                                      << c.mValues << c.mSeconds << QByteArray(c.mCommaLine)
                                                      << c.mMaxValue;
    }
}

void TestResultFiles::writtenThenOpened()
{
    QFETCH(int, type);
    QFETCH(QString, target);
    QFETCH(Values, values);
    QFETCH(Seconds, seconds);
    QFETCH(QByteArray, lastLine);
    QFETCH(int, maxValue);

    Fill(mEngine, values, seconds);
    ResultListModel list(mEngine);
    list.Rebuild();
    // The name the export offers: the reader takes the target from it.
    const auto format = ExportFormat::Type(type);
    // For "AD 0" the suggested name is "AD 0 007.xls", and a comma-separated file gets "AD 0
    // 007.csv". The text formats hold no target inside, so it has to be found again in this name.
    const QString file = mDir.filePath(ExportFormat::WithExtension(ExcelWritterExtension::SuggestedName(target, 7), format));
    QCOMPARE(ExportFormat::Save(format, list, file, target), QString());
    if (!lastLine.isEmpty())
        QVERIFY2(ReadFileBytes(file).endsWith(lastLine), ReadFileBytes(file).right(60).constData());

    const SavedRun run = SavedRun::Read(file);
    QVERIFY2(run.IsValid(), qPrintable(run.mError));
    QCOMPARE(run.mTargetName, target);
    QCOMPARE(run.mMaxValue, maxValue);
    // UBound is the number of the last sample, and as numbering starts at 1 it is also the count,
    // 0 for an empty run.
    QCOMPARE(run.mData.UBound(), qint64(values.size()));
    for (qint64 i = 1; i <= run.mData.UBound(); ++i) {
        QCOMPARE(run.mData[i].mValue, mEngine.mData[i].mValue);
        // A run that was read starts at time 0 and the engine at 5 s, so each side subtracts its
        // own start.
        QCOMPARE(TimeText(run.mData[i], 0.0), TimeText(mEngine.mData[i], mEngine.mStartTime));
    }
    QCOMPARE(StatisticTexts(ResultStatistics::Compute(run.mData)), StatisticTexts(ResultStatistics::Compute(mEngine.mData)));
}

void TestResultFiles::cancelledWorkChangesNothing_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("text") << int(ExportFormat::cTabText);
    QTest::newRow("workbook") << int(ExportFormat::cWorkbook);
    QTest::newRow("comma-separated") << int(ExportFormat::cCommaSeparated);
}

void TestResultFiles::cancelledWorkChangesNothing()
{
    QFETCH(int, type);
    const auto format = ExportFormat::Type(type);
    // A folder of its own, so that the listing below shows nothing but what this test left.
    QTemporaryDir dir;
    const QString file = dir.filePath(ExportFormat::WithExtension(QStringLiteral("AD 0 001"), format));
    Fill(mEngine, {1, 2, 3}, {0.1, 0.2, 0.3});
    ResultListModel few(mEngine);
    few.Rebuild();
    QCOMPARE(ExportFormat::Save(format, few, file, QStringLiteral("AD 0")), QString());
    const QByteArray before = ReadFileBytes(file);

    // A long list whose writing the person cancelled: the file stays as it was, nothing beside it.
    Values values;
    Seconds seconds;
    for (int i = 0; i < 100000; ++i) {
        // Keeps the values within 0 to 255, so that they pass through the cast in Fill unchanged.
        values << (i & 0xFF);
        seconds << i * 0.01;
    }
    Fill(mEngine, values, seconds);
    ResultListModel many(mEngine);
    many.Rebuild();
    WorkProgress progress;
    // Cancelled before the work begins, so the result does not depend on how fast the writer is.
    progress.Cancel();
    QCOMPARE(ExportFormat::Save(format, many, file, QStringLiteral("AD 0"), true, &progress),
             WorkProgress::CancelledText());
    QCOMPARE(ReadFileBytes(file), before);
    // Hidden files are listed too, since a temporary file left behind could have a name that
    // starts with a dot.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(file).fileName()});

    // Reading stops as well, and gives no run.
    QCOMPARE(SavedRun::Read(file).mData.UBound(), 3);
    // The same progress object is still cancelled. The line above has shown that the file itself
    // can be read, so only the cancelling can stop this call.
    const SavedRun stopped = SavedRun::Read(file, &progress);
    QVERIFY(!stopped.IsValid());
    QCOMPARE(stopped.mError, WorkProgress::CancelledText());
    // No samples are handed out from a read that was broken off.
    QCOMPARE(stopped.mData.UBound(), 0);
}

void TestResultFiles::damagedFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");   // "truncated workbook": half of a real one
    QTest::addColumn<QString>("message");

    const QByteArray tab("#\tDec\tHex\tTime (s)\t\r");
    const QByteArray comma("#,Dec,Hex,Time (s)\r\n");
    QTest::newRow("empty") << "AD 0 001.xls" << QByteArray() << "1行目を読めませんでした。ファイルが空です。";
    QTest::newRow("a foreign CSV") << "people.csv" << QByteArray("Name,Age\r\nAlice,30\r\n")
                                   << "1行目を読めませんでした。見出しが「#, Dec, Hex, Time (s)」ではありません。"
                                      "Marnook で書き出したファイルを選んで下さい。";
    QTest::newRow("a row with a letter") << "AD 0 001.xls" << tab + "1\t10\t0A\t.010\t\r2\t1x\t01\t.020\t\r"
                                         << "3行目を読めませんでした。「Dec」が 0〜255 の整数ではありません（「1x」）。";
    QTest::newRow("a number left out") << "AD 0 001.csv" << comma + "1,10,0A,0.010\r\n3,11,0B,0.020\r\n"
                                       << "3行目を読めませんでした。「#」が 2 ではありません（「3」）。";
    // 10 is 0A in hex. The two columns hold the same value twice, which lets the reader notice a
    // changed digit.
    QTest::newRow("hex against dec") << "AD 0 001.csv" << comma + "1,10,0B,0.010\r\n"
                                     << "2行目を読めませんでした。「Hex」が「Dec」の値 10 の16進数ではありません（「0B」）。";
    QTest::newRow("negative seconds") << "AD 0 001.xls" << tab + "1\t10\t0A\t-.010\t\r"
                                      << "2行目を読めませんでした。「Time (s)」が 0 以上の秒数ではありません（「-.010」）。";
    // 1 followed by 305 zeros is still a finite number of seconds, but in microseconds it would be
    // 1e311, beyond what a double can hold. The message quotes the first 24 characters and then an
    // ellipsis.
    QTest::newRow("seconds beyond any time") << "AD 0 001.csv" << comma + "1,10,0A,1" + QByteArray(305, '0') + "\r\n"
                                             << "2行目を読めませんでした。「Time (s)」が 0 以上の秒数ではありません（「1"
                                                + QString(23, u'0') + "…」）。";
    QTest::newRow("a column more") << "AD 0 001.csv" << comma + "1,10,0A,0.010,x\r\n"
                                   << "2行目を読めませんでした。列の数が 4 ではありません。";
    QTest::newRow("a blank line inside") << "AD 0 001.xls" << tab + "1\t10\t0A\t.010\t\r\r2\t10\t0A\t.020\t\r"
                                         << "3行目を読めませんでした。空の行です。";
    // These bytes are only a mark; the test puts half of a freshly written workbook in their
    // place.
    QTest::newRow("truncated workbook") << "AD 0 001.xlsx" << QByteArray("truncated workbook")
                                        << "Excel ブックとして読めませんでした。ファイルが壊れているか、途中で切れています。";
    // What a reader holds is bounded by what a sheet can need.
    QTest::newRow("a line that goes on") << "AD 0 001.csv" << comma + QByteArray(5000, '1')
                                         << "2行目を読めませんでした。行が長すぎます（4096 バイトを超えています）。";
    // The device gives zero bytes without end and never a line end, so the reader stops only
    // because of its limit on line length.
    QTest::newRow("/dev/zero") << "/dev/zero" << QByteArray()
                               << "1行目を読めませんでした。行が長すぎます（4096 バイトを超えています）。";
    QByteArray beyond = comma;
    // Row n stands on line n + 1 because of the heading, so the last row is one line past the
    // limit.
    for (qint64 n = 1; n <= SavedRun::cMaxLines; ++n)
        beyond += QByteArray::number(n) + ",1,01,0.000\r\n";
    QTest::newRow("more rows than a sheet holds") << "AD 0 001.csv" << beyond
                                                  << "1048577行目を読めませんでした。開けるのは 1048576 行（見出しと 1048575 行のデータ）までです。";
}

void TestResultFiles::damagedFilesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);

    // A name that starts with a slash is used as it is and, further down, never written to.
    const QString file = name.startsWith(u'/') ? name : mDir.filePath(name);
    if (bytes == "truncated workbook") {
        Fill(mEngine, {1, 2, 3, 4}, {0.1, 0.2, 0.3, 0.4});
        ResultListModel list(mEngine);
        list.Rebuild();
        QCOMPARE(ExcelWritterExtension::saveAsXlsxFile(list, file, QStringLiteral("AD 0")), QString());
        const QByteArray whole = ReadFileBytes(file);
        // A zip keeps its directory at the end, so the first half alone cannot be opened as an
        // archive.
        bytes = whole.left(whole.size() / 2);
    }
    if (!name.startsWith(u'/'))
        WriteFileBytes(file, bytes);

    const SavedRun run = SavedRun::Read(file);
    QVERIFY(!run.IsValid());
    QCOMPARE(run.mError, message);
    // The rows before the damaged one are not handed out either; a refused file gives no samples.
    QCOMPARE(run.mData.UBound(), 0);
}

void TestResultFiles::cutLastLineIsLeftOut_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("cut");
    QTest::newRow("text, a row cut in its time") << int(ExportFormat::cTabText) << QByteArray("4\t4\t04\t.4");
    // The time looks complete here, but without its end the reader cannot know whether more digits
    // were to follow, so the row is left out as well.
    QTest::newRow("text, before its last TAB") << int(ExportFormat::cTabText) << QByteArray("4\t4\t04\t.400");
    QTest::newRow("comma-separated, a row cut in its time") << int(ExportFormat::cCommaSeparated) << QByteArray("4,4,04,0.4");
    QTest::newRow("comma-separated, one digit") << int(ExportFormat::cCommaSeparated) << QByteArray("4");
}

// A recording killed in the middle of a write, or a power cut, leaves a row without its end: the
// file still opens with every whole row, and says that the last line was cut.
void TestResultFiles::cutLastLineIsLeftOut()
{
    QFETCH(int, type);
    QFETCH(QByteArray, cut);
    Fill(mEngine, {1, 2, 3}, {0.1, 0.2, 0.3});
    ResultListModel list(mEngine);
    list.Rebuild();
    const auto format = ExportFormat::Type(type);
    const QString file = mDir.filePath(ExportFormat::WithExtension(QStringLiteral("AD 1 003"), format));
    QCOMPARE(ExportFormat::Save(format, list, file, QStringLiteral("AD 1")), QString());
    WriteFileBytes(file, ReadFileBytes(file) + cut);

    const SavedRun run = SavedRun::Read(file);
    QVERIFY2(run.IsValid(), qPrintable(run.mError));
    // The cut row is neither taken as a sample nor treated as damage: the run is valid and the
    // notice tells of the loss.
    QCOMPARE(run.mData.UBound(), 3);
    QCOMPARE(run.mData[3].mValue, quint8(3));
    QCOMPARE(run.mNotice, QStringLiteral("最後の行（5行目）は途中で切れていたため、読み込みませんでした。"));
}

void TestResultFiles::workbookBombsAreRefused_data()
{
    QTest::addColumn<int>("bomb");
    QTest::addColumn<QString>("message");
    QTest::newRow("one shared string of 64 MB") << 0 << "Excel ブックの「xl/sharedStrings.xml」に、セルに入る 32767 文字より長い値があります。";
    QTest::newRow("more shared strings than a sheet has cells") << 1 << "Excel ブックの共有文字列が多すぎます（6291456 個を超えています）。";
    QTest::newRow("shared strings of 300 MB") << 2
        << "Excel ブックの「xl/sharedStrings.xml」が大きすぎます（展開すると 268435456 バイトを超えます）。Marnook で書き出したファイルを選んで下さい。";
    QTest::newRow("more rows than a sheet holds") << 3 << "1048577行目を読めませんでした。1シートに入るのは 1048576 行までです。";
}

// Workbooks that inflate far beyond their size are refused with a reason, never read whole.
void TestResultFiles::workbookBombsAreRefused()
{
    QFETCH(int, bomb);
    QFETCH(QString, message);
    const QByteArray sheetHead = R"(<worksheet><sheetData>)" + cHeadingRow;
    const QByteArray sheetTail = "</sheetData></worksheet>";
    // A well-formed sheet whose hex cell points to shared string 0, so the reader has to go to the
    // shared strings part of the first three workbooks.
    const Part sheet{"xl/worksheets/sheet1.xml",
                     sheetHead + R"(<row r="2"><c><v>1</v></c><c><v>1</v></c><c t="s"><v>0</v></c><c><v>0.5</v></c></row>)",
                     {}, 0, sheetTail, {}};
    // Each workbook is made to pass one limit. The first has a single string of 64 MiB. The second
    // has 6 * 1048576 short strings after the first one, one more than the 6291456 allowed. The
    // third has 1048576 strings of 300 characters; with their tags they take 316 bytes each, about
    // 331 million bytes in all, while their length and number stay within the other limits. The
    // fourth has 1048576 rows below the heading, so its last row is number 1048577.
    const QList<QList<Part>> bombs = {
        {sheet, {"xl/sharedStrings.xml", "<sst><si><t>01</t></si><si><t>", "A", qint64(64) << 20, "</t></si></sst>", {}}},
        {sheet, {"xl/sharedStrings.xml", "<sst><si><t>01</t></si>", "<si><t>0</t></si>", qint64(1048576) * 6, "</sst>", {}}},
        {sheet, {"xl/sharedStrings.xml", "<sst><si><t>01</t></si>", "<si><t>" + QByteArray(300, 'A') + "</t></si>", 1 << 20, "</sst>", {}}},
        {{"xl/worksheets/sheet1.xml", sheetHead, {}, 1048576, sheetTail, [](qint64 i) {
              // The rows are valid and numbered from 1, so nothing but their number can be the
              // reason for the refusal.
              return "<row><c><v>" + QByteArray::number(i + 1)
                  + R"(</v></c><c><v>1</v></c><c t="inlineStr"><is><t>01</t></is></c><c><v>0.5</v></c></row>)";
          }}},
    };
    const QList<Part> &parts = bombs.at(bomb);
    const QString file = mDir.filePath(QStringLiteral("bomb.xlsx"));
    QFile::remove(file);
    QVERIFY(WriteWorkbook(file, parts));
    // Confirms that the file is small on disk, so that its file size alone would not give it away.
    QVERIFY(QFileInfo(file).size() < 8 * 1024 * 1024);

    // Taken after the workbook is written, so the memory used for making it is already part of the
    // starting value.
    const qint64 before = PeakBytes();
    const SavedRun run = SavedRun::Read(file);
    QCOMPARE(run.mError, message);
    QCOMPARE(run.mData.UBound(), 0);
    const qint64 grown = PeakBytes() - before;
    // The third workbook inflates to more than this bound, so holding it whole would fail here
    // even if the message were right.
    QVERIFY2(grown < qint64(256) << 20, qPrintable(QString::number(grown)));
}

void TestResultFiles::typeNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");

    QTest::newRow("text, no extension") << int(ExportFormat::cTabText) << "run" << "run.xls";
    QTest::newRow("text kept") << int(ExportFormat::cTabText) << "AD 0 001.xls" << "AD 0 001.xls";
    // An extension that belongs to another export type is replaced, not added to.
    QTest::newRow("workbook for the offered name") << int(ExportFormat::cWorkbook) << "AD 0 001.xls" << "AD 0 001.xlsx";
    // The comparison ignores case, and the name keeps the spelling the user typed.
    QTest::newRow("workbook kept, any case") << int(ExportFormat::cWorkbook) << "Run.XLSX" << "Run.XLSX";
    QTest::newRow("comma-separated for a workbook name") << int(ExportFormat::cCommaSeparated) << "run.xlsx" << "run.csv";
    QTest::newRow("text for a comma-separated name") << int(ExportFormat::cTabText) << "run.csv" << "run.xls";
    // ".v2" is not an extension of any export type, so it counts as part of the name.
    QTest::newRow("other extension kept, the type's added") << int(ExportFormat::cCommaSeparated) << "run.v2"
                                                            << "run.v2.csv";
}

void TestResultFiles::typeNames()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    // The type's number also serves as the index into the dialog's filters below, so both must
    // keep the same order.
    const auto format = ExportFormat::Type(type);
    QCOMPARE(ExportFormat::WithExtension(typed, format), written);
    // The finished name must lead back to the type it was made for.
    QCOMPARE(ExportFormat::FromFileName(written), format);
    // The dialog offers the types in their own order.
    QCOMPARE(ExportFormat::FromFilter(ExportFormat::DialogFilters().at(type)), format);
}

void TestResultFiles::sheetNames_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("sheet");

    QTest::newRow("a target") << "SRAM 0x0530" << "SRAM 0x0530";
    // A sheet needs a name, so an empty target gets a general one.
    QTest::newRow("no run stopped yet") << "" << "データ一覧";
    // Each forbidden character becomes one underscore, so "]:" turns into two of them.
    QTest::newRow("characters a sheet cannot hold") << "a[b]:c*d?e/f\\g" << "a_b__c_d_e_f_g";
    // A sheet name may not begin or end with an apostrophe, so these are removed and not replaced.
    QTest::newRow("quotes at the ends") << "'gyro'" << "gyro";
    // 31 characters is the longest sheet name Excel takes.
    QTest::newRow("cut to 31") << QString(40, u'x') << QString(31, u'x');
    // The workbook's second sheet already has this name, and two sheets may not share one.
    QTest::newRow("the statistics sheet's name") << "統計" << "データ一覧";
}

void TestResultFiles::sheetNames()
{
    QFETCH(QString, target);
    QFETCH(QString, sheet);
    QCOMPARE(ExcelWritterExtension::SheetName(target), sheet);

    // The name is one the workbook takes, and the reader gives it back as the target.
    Fill(mEngine, {1}, {0.5});
    ResultListModel list(mEngine);
    list.Rebuild();
    const QString file = mDir.filePath(QStringLiteral("named.xlsx"));
    // The target is passed unchanged: the export has to turn it into a valid sheet name itself.
    QCOMPARE(ExcelWritterExtension::saveAsXlsxFile(list, file, target), QString());
    // The file is called "named.xlsx", so for a workbook the target comes from the sheet's name
    // and not from the file's.
    QCOMPARE(SavedRun::Read(file).mTargetName, sheet);
}

QTEST_GUILESS_MAIN(TestResultFiles)
#include "tst_resultfiles.moc"
