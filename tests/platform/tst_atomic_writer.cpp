// Why a file cannot be written, told in the program's language whatever the system says.

#include "platform/AtomicWriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// Latin words in a reason are the system's English leaking through; the few the reasons use on
// purpose are allowed.
bool speaksJapanese(QString reason)
{
    for (const char *allowed : {"FAT32", "GiB", "USB"})
        reason.remove(QLatin1String(allowed));
    return !reason.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}")));
}

}

class TestAtomicWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySystemErrorHasWords()
    {
        for (int error = 1; error < 134; ++error) {
            const QString reason = AtomicWriter::SystemReason(error);
            QVERIFY2(!reason.isEmpty() && speaksJapanese(reason), qPrintable(QString::number(error) + u' ' + reason));
        }
    }

    void failuresSay_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << QStringLiteral("missing/run.csv") << QStringLiteral("保存先のフォルダが見つかりません");
        QTest::newRow("a folder of that name") << QStringLiteral("folder") << QStringLiteral("同じ名前のフォルダがあります");
    }
    void failuresSay()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QString got = AtomicWriter::SaveBytes(dir.filePath(file), QByteArrayLiteral("x"));
        QCOMPARE(got, reason);
    }

    // A device that takes nothing: the reason is the system's error in words.
    void writeFailureInWords()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full here");
        QFile full(QStringLiteral("/dev/full"));
        QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        errno = 0;
        QCOMPARE(full.write(QByteArray(4096, 'x')), qint64(-1));
        const QString reason = AtomicWriter::FileReason(full, errno);
        QCOMPARE(reason, QStringLiteral("ディスクがいっぱいです"));
    }
};

QTEST_GUILESS_MAIN(TestAtomicWriter)
#include "tst_atomic_writer.moc"
