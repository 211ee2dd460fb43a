/*
 * Qt Test cases that pin down how PreferClass stores its settings as lines of text: a key line
 * followed by its value lines. Each test and data row gets a fresh temporary configuration folder
 * through XDG_CONFIG_HOME, which has to be set before a store is constructed because the
 * constructor settles the file path and writes a default file if none exists. Tests then put bytes
 * on disk, call ReadData and check the fields, or change fields, save and compare the file byte
 * for byte. The later cases cover damaged input, unusable folders and a save that fails halfway.
 */
#include "FileBytes.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortService.h"
#include "settings/PreferClass.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The number after RBTReqests is the index of the last request, not a count, so -1 stands for
// empty lists and 2 for three requests.
const QByteArray cDefaultFile = "ConnectType\n0\nNotAutoDisconnect\nFalse\nWirelessWriteSize\n1\nRBTReqests\n-1\n";

// Records the device paths the store names to the port service.
class NamingService final : public SerialPortService
{
public:
    // No ports are listed, so a path that reaches mNamed can only have come from the settings
    // file.
    int portCount() const override { return 0; }
    SerialPortDescription portAt(int) const override { return {}; }
    std::unique_ptr<SerialPort> createPort() override { return nullptr; }
    void addNamedPath(const QString &path) override { mNamed.append(path); }

    // Repeats are kept, so a path named twice would show up as two entries and fail the
    // comparisons.
    QStringList mNamed;
};

// What damagedFileKeepsDefaults puts in place before the store is constructed.
enum class Setup { Content, DirectoryAsFile, ReadOnlyFolder, NoFolderPossible };

}

// Lets Setup be a test data column. The macro specialises a Qt template, so it has to stand at
// global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Setup)

class TestPreferClass : public QObject
{
    Q_OBJECT

private:
    QString folder() const { return mConfig->filePath(QStringLiteral("Velkor Utilities/Marnook")); }
    QString prefFile() const { return folder() + QStringLiteral("/Marnook.Pref"); }
    // Loads the file with a port service that records the paths the store names to it.
    static void readNaming(PreferClass &store, NamingService &naming)
    {
        // The service is installed as a bare pointer to the caller's local object, so it is taken
        // out again before that object goes out of scope.
        Platform::setSerialPortService(&naming);
        store.ReadData();
        Platform::setSerialPortService(nullptr);
    }
    // A failing QVERIFY returns from this helper only; the failure is recorded, but the calling
    // test carries on.
    void putFile(const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(folder()));
        WriteFileBytes(prefFile(), bytes);
    }

    // Held by pointer so that init can make a new folder for each run and cleanup can delete it at
    // a chosen moment.
    std::unique_ptr<QTemporaryDir> mConfig;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. Setting the variable anew
    // also undoes the unusable path that the NoFolderPossible row leaves behind.
    void init()
    {
        mConfig = std::make_unique<QTemporaryDir>();
        QVERIFY(mConfig->isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mConfig->path()));
    }
    void cleanup()
    {
        // A read-only folder would stop the temporary folder from being removed.
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        mConfig.reset();
    }

    void firstStartWritesDefaultFile()
    {
        PreferClass store(QStringLiteral("Marnook"));
        QCOMPARE(store.mFile, prefFile());
        // ReadData has not been called yet: constructing the store is enough to create the file.
        QCOMPARE(ReadFileBytes(prefFile()), cDefaultFile);

        PreferClass again(QStringLiteral("Marnook"));
        again.ReadData();
        QVERIFY(!again.mPortInfo);
        QCOMPARE(again.mConnectType, 0);
        QCOMPARE(again.mNotAutoDisconnect, false);
        QCOMPARE(again.mWirelessWriteSize, 1);
        QVERIFY(again.mRBTReqestOpcode.isEmpty());
        QVERIFY(again.mRBTReqestData.isEmpty());

        // A later start finds the file and leaves it as it is.
        putFile("ConnectType\n1\n");
        PreferClass later(QStringLiteral("Marnook"));
        QCOMPARE(ReadFileBytes(prefFile()), QByteArray("ConnectType\n1\n"));
    }

    void roundTripOfEveryField()
    {
        PreferClass store(QStringLiteral("Marnook"));
        store.mConnectType = 2;
        store.mNotAutoDisconnect = true;
        // Outside the dialog's choices, still carried unchanged.
        store.mWirelessWriteSize = -7;
        // Opcode and data are paired by index. The empty strings sit at different positions in the
        // two lists, so a dropped blank line would shift the entries after it.
        store.mRBTReqestOpcode = {QStringLiteral("E2"), QString(), QStringLiteral("命令")};
        store.mRBTReqestData = {QStringLiteral("00 00"), QStringLiteral("x"), QString()};
        // SetPortInfo also saves, as the file is compared next without a call to WriteData. The
        // other fields must therefore be set before this line.
        store.SetPortInfo({QStringLiteral("ポート1"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0 out")});

        // Three requests give the number 2, followed by opcode and data in turn: E2 with 00 00, an
        // empty opcode with x, and 命令 with empty data, which ends the file with a blank line.
        const QByteArray expected = QStringLiteral("SerialPort\nポート1\n/dev/ttyUSB0\n/dev/ttyUSB0 out\n"
                                                   "ConnectType\n2\nNotAutoDisconnect\nTrue\nWirelessWriteSize\n-7\n"
                                                   "RBTReqests\n2\nE2\n00 00\n\nx\n命令\n\n")
                                        .toUtf8();
        QCOMPARE(ReadFileBytes(prefFile()), expected);

        PreferClass loaded(QStringLiteral("Marnook"));
        loaded.ReadData();
        QVERIFY(loaded.mPortInfo);
        QCOMPARE(loaded.mPortInfo->mName, QStringLiteral("ポート1"));
        QCOMPARE(loaded.mPortInfo->mInputDriverName, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(loaded.mPortInfo->mOutputDriverName, QStringLiteral("/dev/ttyUSB0 out"));
        QCOMPARE(loaded.mConnectType, 2);
        QCOMPARE(loaded.mNotAutoDisconnect, true);
        QCOMPARE(loaded.mWirelessWriteSize, -7);
        QCOMPARE(loaded.mRBTReqestOpcode, store.mRBTReqestOpcode);
        QCOMPARE(loaded.mRBTReqestData, store.mRBTReqestData);

        // A second save in the same run replaces the whole file; without a port, no port block.
        loaded.mPortInfo.reset();
        loaded.mConnectType = 1;
        // Assigning to a field changes memory only, so this explicit save is needed before the
        // file is read again.
        loaded.WriteData();
        PreferClass third(QStringLiteral("Marnook"));
        third.ReadData();
        QVERIFY(!third.mPortInfo);
        QCOMPARE(third.mConnectType, 1);
        QVERIFY(!ReadFileBytes(prefFile()).contains("SerialPort"));
    }

    void readsKeysInAnyOrder_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("connectType");
        QTest::addColumn<bool>("notAutoDisconnect");
        QTest::addColumn<int>("wirelessWriteSize");
        QTest::addColumn<QStringList>("opcodes");
        QTest::addColumn<QStringList>("data");

        const QStringList none;
        // Keys that are absent keep their defaults: connect type 0, no for NotAutoDisconnect,
        // write size 1 and empty lists.
        QTest::newRow("only ConnectType") << QByteArray("ConnectType\n1\n") << 1 << false << 1 << none << none;
        // BlueSMiRF is an alternative key that sets the connect type to 2 when True and leaves it
        // alone when False. Blocks take effect in file order, so a ConnectType after it wins.
        QTest::newRow("BlueSMiRF True") << QByteArray("ConnectType\n1\nBlueSMiRF\nTrue\n") << 2 << false << 1 << none << none;
        QTest::newRow("BlueSMiRF False keeps") << QByteArray("ConnectType\n1\nBlueSMiRF\nFalse\n") << 1 << false << 1 << none << none;
        QTest::newRow("ConnectType after BlueSMiRF") << QByteArray("BlueSMiRF\nTrue\nConnectType\n0\n") << 0 << false << 1 << none << none;
        QTest::newRow("later block overrides")
            << QByteArray("WirelessWriteSize\n4\nNotAutoDisconnect\nTrue\nWirelessWriteSize\n16\nNotAutoDisconnect\nFalse\n")
            << 0 << false << 16 << none << none;
        // The number 1 means two requests, so four lines are consumed: A and C become opcodes, B
        // and D their data.
        QTest::newRow("two requests") << QByteArray("RBTReqests\n1\nA\nB\nC\nD\n") << 0 << false << 1
                                      << QStringList{"A", "C"} << QStringList{"B", "D"};
        // A later request block replaces the lists instead of adding to them, even when it holds
        // no requests.
        QTest::newRow("-1 empties the lists") << QByteArray("RBTReqests\n1\nA\nB\nC\nD\nRBTReqests\n-1\n") << 0 << false << 1
                                              << none << none;
        QTest::newRow("CR LF line ends") << QByteArray("NotAutoDisconnect\r\nTrue\r\nRBTReqests\r\n0\r\nop\r\ndata\r\n")
                                         << 0 << true << 1 << QStringList{"op"} << QStringList{"data"};
        // The last line has no line end and still counts as the data of the request.
        QTest::newRow("CR line ends") << QByteArray("ConnectType\r2\rWirelessWriteSize\r8\rRBTReqests\r0\rop\rdata")
                                      << 2 << false << 8 << QStringList{"op"} << QStringList{"data"};
        QTest::newRow("out of range held") << QByteArray("ConnectType\n7\nWirelessWriteSize\n99\n") << 7 << false << 99 << none << none;
        // The whole line has to be a number: 3x gives 0, not 3. The result is 0 and not the
        // field's default, which for the write size would be 1.
        QTest::newRow("not a number reads 0") << QByteArray("ConnectType\nzwei\nWirelessWriteSize\n3x\n") << 0 << false << 0 << none << none;
        QTest::newRow("true in lower case is not True") << QByteArray("NotAutoDisconnect\ntrue\n") << 0 << false << 1 << none << none;
    }
    void readsKeysInAnyOrder()
    {
        QFETCH(QByteArray, content);
        putFile(content);
        PreferClass store(QStringLiteral("Marnook"));
        store.ReadData();
        QTEST(store.mConnectType, "connectType");
        QTEST(store.mNotAutoDisconnect, "notAutoDisconnect");
        QTEST(store.mWirelessWriteSize, "wirelessWriteSize");
        QTEST(store.mRBTReqestOpcode, "opcodes");
        QTEST(store.mRBTReqestData, "data");
        QVERIFY(!store.mPortInfo);
    }

    void storedRequestsWrittenBackUnchanged()
    {
        // Already in the order WriteData uses, so an exact match is possible. The requests are "E2
        // 00" with a tab, 値 and a space, an empty opcode with a single space, and FF with AA BB;
        // trimming any line would change the bytes.
        const QByteArray original = QStringLiteral("SerialPort\n/dev/pts/7\n/dev/pts/7\n/dev/pts/7\n"
                                                   "ConnectType\n0\nNotAutoDisconnect\nFalse\nWirelessWriteSize\n1\n"
                                                   "RBTReqests\n2\nE2 00\n\t値 \n\n \nFF\nAA BB\n")
                                        .toUtf8();
        putFile(original);
        NamingService naming;
        PreferClass store(QStringLiteral("Marnook"));
        readNaming(store, naming);
        QCOMPARE(store.mRBTReqestOpcode.size(), 3);
        QCOMPARE(store.mRBTReqestData.size(), 3);
        // A stored device path is offered again although the system does not list it.
        QCOMPARE(naming.mNamed, QStringList{QStringLiteral("/dev/pts/7")});

        store.WriteData();
        QCOMPARE(ReadFileBytes(prefFile()), original);
    }

    // Every block is read and the last one kept, but only the kept path is named to the port
    // service: naming each one made a file of many blocks load in quadratic time.
    void manyPortBlocksNameOnlyTheKeptPort()
    {
        QByteArray text;
        constexpr int cBlocks = 50000;
        for (int i = 0; i < cBlocks; ++i)
            text += "SerialPort\n/dev/pts/" + QByteArray::number(i) + "\nin\nout\n";
        // A name without a directory, followed by the block that is kept. Neither this one nor the
        // numbered paths before it may reach the service.
        text += "SerialPort\nttyS0\nin\nout\n";
        text += "SerialPort\n/dev/pts/last\nin\nout\n";
        putFile(text);
        NamingService naming;
        PreferClass store(QStringLiteral("Marnook"));
        readNaming(store, naming);
        QVERIFY(store.mPortInfo);
        QCOMPARE(store.mPortInfo->mName, QStringLiteral("/dev/pts/last"));
        QCOMPARE(naming.mNamed, QStringList{QStringLiteral("/dev/pts/last")});
    }

    // A runaway file is read as far as the cap: a block beyond it has no effect.
    void readsNoFurtherThanTheCap()
    {
        // Each padding line is 1024 bytes and matches no key. Starting from 14 bytes, 8192 of them
        // bring the text to 8388622 bytes, so the second ConnectType block starts 14 bytes past 8
        // MiB.
        const QByteArray padding = QByteArray(1023, 'x') + '\n';
        QByteArray text = "ConnectType\n1\n";
        while (text.size() <= 8 * 1024 * 1024)
            text += padding;
        text += "ConnectType\n2\nWirelessWriteSize\n9\n";
        putFile(text);
        PreferClass store(QStringLiteral("Marnook"));
        store.ReadData();
        // The block before the padding still counts, so an oversized file is cut short and not
        // rejected as a whole.
        QCOMPARE(store.mConnectType, 1);
        QCOMPARE(store.mWirelessWriteSize, 1);
    }

    void damagedFileKeepsDefaults_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("connectType");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("portName");

        // As 7919 is odd, each run of 256 steps yields every byte value once, so the junk contains
        // NUL bytes and line ends as well as invalid UTF-8.
        QByteArray junk;
        for (int i = 0; i < 4096; ++i)
            junk.append(char((i * 7919) % 256));

        QTest::newRow("empty file") << Setup::Content << QByteArray() << 0 << 0 << QString();
        QTest::newRow("binary junk") << Setup::Content << junk << 0 << 0 << QString();
        // The length is passed because the constructor would otherwise stop at the NUL byte and
        // the row would test only "Connect".
        QTest::newRow("junk with NUL inside a key") << Setup::Content << QByteArray("Connect\0Type\n1\n", 15) << 0 << 0 << QString();
        // Adding one to this number would overflow a 32-bit int. The requests obtained are bounded
        // by the lines that exist: none here, one in the next row.
        QTest::newRow("huge K, no lines") << Setup::Content << QByteArray("RBTReqests\n2147483647\n") << 0 << 0 << QString();
        QTest::newRow("huge K, one request") << Setup::Content << QByteArray("RBTReqests\n2147483647\nop\ndata\n") << 0 << 1 << QString();
        // A number that does not fit reads as 0, which means one request. The lines x and y are
        // then skipped as unknown keys.
        QTest::newRow("K beyond 32 bits") << Setup::Content << QByteArray("RBTReqests\n99999999999999999999\nop\ndata\nx\ny\n")
                                          << 0 << 1 << QString();
        // A negative number consumes no request lines, so the ConnectType that follows is still
        // recognised as a key.
        QTest::newRow("K very negative") << Setup::Content << QByteArray("RBTReqests\n-2147483648\nConnectType\n1\n") << 1 << 0 << QString();
        QTest::newRow("value missing at the end") << Setup::Content << QByteArray("WirelessWriteSize\n1\nConnectType") << 0 << 0 << QString();
        // A port block cut off after its name still yields a port.
        QTest::newRow("truncated port block") << Setup::Content << QByteArray("SerialPort\n/dev/ttyS3") << 0 << 0 << QStringLiteral("/dev/ttyS3");
        QTest::newRow("unknown keys skipped") << Setup::Content << QByteArray("Colour\nblue\nConnectType\n1\nVolume\n") << 1 << 0 << QString();
        QTest::newRow("directory where the file should be") << Setup::DirectoryAsFile << QByteArray() << 0 << 0 << QString();
        QTest::newRow("read-only folder") << Setup::ReadOnlyFolder << QByteArray() << 0 << 0 << QString();
        QTest::newRow("no folder can be had") << Setup::NoFolderPossible << QByteArray() << 0 << 0 << QString();
    }
    void damagedFileKeepsDefaults()
    {
        QFETCH(Setup, setup);
        QFETCH(QByteArray, content);
        QFETCH(QString, portName);

        switch (setup) {
        case Setup::Content:
            putFile(content);
            break;
        case Setup::DirectoryAsFile:
            QVERIFY(QDir().mkpath(prefFile()));
            break;
        case Setup::ReadOnlyFolder:
            // The superuser can write to the folder whatever its mode, so the row would not
            // exercise the failure.
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            QVERIFY(QDir().mkpath(folder()));
            // Without write permission no new file can be created in the folder; the execute bit
            // keeps it possible to enter. The cleanup function restores the mode.
            QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
            break;
        case Setup::NoFolderPossible: {
            // The configuration folder would have to be made inside a plain file.
            const QString blocker = mConfig->filePath(QStringLiteral("blocker"));
            WriteFileBytes(blocker, "x");
            // Has to happen before the store below is constructed, since that is when the path is
            // worked out.
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + QStringLiteral("/config")));
            break;
        }
        }

        PreferClass store(QStringLiteral("Marnook"));
        store.ReadData();
        QTEST(store.mConnectType, "connectType");
        QCOMPARE(store.mNotAutoDisconnect, false);
        QCOMPARE(store.mWirelessWriteSize, 1);
        QTEST(int(store.mRBTReqestOpcode.size()), "requests");
        // Opcodes and data must stay the same length even when the input is damaged, because they
        // are paired by index.
        QCOMPARE(store.mRBTReqestData.size(), store.mRBTReqestOpcode.size());
        QCOMPARE(store.mPortInfo.has_value(), !portName.isEmpty());
        if (store.mPortInfo)
            QCOMPARE(store.mPortInfo->mName, portName);

        // The store stays usable in memory; saving does no harm whatever is in the way.
        store.mConnectType = 1;
        store.WriteData();
        QCOMPARE(store.mConnectType, 1);
        // An empty mFile is how the store shows that it has no place to save to.
        if (setup == Setup::NoFolderPossible)
            QVERIFY(store.mFile.isEmpty());
        if (setup == Setup::DirectoryAsFile)
            QVERIFY(QFileInfo(prefFile()).isDir());
    }

    void failedSaveKeepsEarlierFile()
    {
        PreferClass store(QStringLiteral("Marnook"));
        // The default file is written before the limit is lowered and serves as the earlier file
        // that must survive.
        QCOMPARE(ReadFileBytes(prefFile()), cDefaultFile);

        // A full disk: writes past the first bytes fail, the way they do when space runs out.
        struct rlimit previous {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &previous) == 0);
        // Exceeding the size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write call returns an error instead.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = previous;
        // The port block alone takes 50 bytes, 11 for its key and 13 for each path, so the save
        // breaks off inside it. Only the soft limit is lowered, which an ordinary process may
        // raise again.
        small.rlim_cur = 32;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);

        store.mConnectType = 2;
        // This triggers the save that fails. No check stands between lowering and restoring the
        // limit, because a failing one would return early and leave the limit and the ignored
        // signal in force for later tests.
        store.SetPortInfo({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0")});

        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);

        QCOMPARE(ReadFileBytes(prefFile()), cDefaultFile);
        // Hidden files are listed too, so a leftover temporary file from the broken save would be
        // noticed.
        QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Marnook.Pref")});

        // The store still holds the new state and the next save succeeds.
        store.WriteData();
        QVERIFY(ReadFileBytes(prefFile()).startsWith("SerialPort\n/dev/ttyUSB0\n"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPreferClass)
#include "tst_preferclass.moc"
