#include "platform/DialogFolder.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Where the file dialogs start, with a home folder of the test's own.
class TestDialogFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void startsInAnExistingFolder_data();
    void startsInAnExistingFolder();
    void keptApartFromThePreferences();

private:
    std::unique_ptr<QTemporaryDir> mHome;
    std::unique_ptr<QTemporaryDir> mSettings;
};

void TestDialogFolder::init()
{
    mHome = std::make_unique<QTemporaryDir>();
    mSettings = std::make_unique<QTemporaryDir>();
    qputenv("HOME", QFile::encodeName(mHome->path()));
    qunsetenv("XDG_DOCUMENTS_DIR");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(mHome->filePath(QStringLiteral(".config"))));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, mSettings->path());
}

void TestDialogFolder::startsInAnExistingFolder_data()
{
    QTest::addColumn<bool>("documents");
    QTest::addColumn<QString>("last");      // relative to home; empty: no dialog answered yet
    QTest::addColumn<bool>("lastRemoved");
    QTest::addColumn<QString>("start");     // relative to home

    QTest::newRow("first start, no Documents folder") << false << "" << false << "";
    QTest::newRow("first start, Documents") << true << "" << false << "Documents";
    QTest::newRow("last folder used") << true << "runs/day 1" << false << "runs/day 1";
    QTest::newRow("last folder gone since") << true << "runs/day 1" << true << "Documents";
    QTest::newRow("last folder gone, no Documents") << false << "usb" << true << "";
}

void TestDialogFolder::startsInAnExistingFolder()
{
    QFETCH(bool, documents);
    QFETCH(QString, last);
    QFETCH(bool, lastRemoved);
    QFETCH(QString, start);

    const QDir home(mHome->path());
    if (documents)
        QVERIFY(home.mkpath(QStringLiteral("Documents")));
    if (!last.isEmpty()) {
        QVERIFY(home.mkpath(last));
        DialogFolder::Remember(home.filePath(last + QStringLiteral("/AD 0 001.xls")));
        if (lastRemoved)
            QVERIFY(QDir(home.filePath(last)).removeRecursively());
    }
    const QString expected = start.isEmpty() ? home.path() : home.filePath(start);
    QCOMPARE(DialogFolder::Start(), expected);
    // A save dialog gets a file name in that folder, never a folder's name as the name.
    QCOMPARE(DialogFolder::StartPath(QStringLiteral("program.bin")), QDir(expected).filePath(QStringLiteral("program.bin")));
}

void TestDialogFolder::keptApartFromThePreferences()
{
    // A cancelled dialog remembers nothing.
    QVERIFY(QDir(mHome->path()).mkpath(QStringLiteral("data")));
    DialogFolder::Remember(QDir(mHome->path()).filePath(QStringLiteral("data/run.csv")));
    DialogFolder::Remember(QString());
    QCOMPARE(DialogFolder::Start(), QDir(mHome->path()).filePath(QStringLiteral("data")));
    // In Qt's settings, not in the preferences file of the settings dialog.
    QSettings settings(QSettings::UserScope, QStringLiteral("Velkor Utilities"), QStringLiteral("Marnook"));
    QVERIFY(QFile::exists(settings.fileName()));
}

QTEST_GUILESS_MAIN(TestDialogFolder)
#include "tst_dialog_folder.moc"
