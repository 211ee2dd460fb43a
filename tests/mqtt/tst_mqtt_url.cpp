// Where a run is published: URLs that read, URLs refused with what is wrong, and where the
// password comes from (never the URL).

#include "FileBytes.h"
#include "mqtt/MqttEndpoint.h"
#include "mqtt/MqttUrl.h"

#include <QTemporaryDir>
#include <QTest>

class TestMqttUrl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readable_data();
    void readable();
    void refused_data();
    void refused();
    void password_data();
    void password();
    void caFile();
};

void TestMqttUrl::readable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("robot");

    QTest::newRow("default port") << "mqtt://broker/lab/r1" << false << "" << "broker" << 1883 << "lab/r1" << "r1";
    QTest::newRow("user and port") << "mqtt://robot@broker.lab:1884/lab/r1" << false << "robot" << "broker.lab" << 1884
                                   << "lab/r1" << "r1";
    QTest::newRow("TLS default port") << "mqtts://broker/r2" << true << "" << "broker" << 8883 << "r2" << "r2";
    QTest::newRow("scheme in capitals") << "MQTTS://Broker:9000/a/b/c" << true << "" << "Broker" << 9000 << "a/b/c" << "c";
    QTest::newRow("IPv6 address") << "mqtt://[::1]:1884/lab" << false << "" << "::1" << 1884 << "lab" << "lab";
    QTest::newRow("percent-encoded") << "mqtt://te%40m@broker/lab/robot%201" << false << "te@m" << "broker" << 1883
                                     << "lab/robot 1" << "robot 1";
    QTest::newRow("spaces around") << "  mqtt://broker/lab/r1\n" << false << "" << "broker" << 1883 << "lab/r1" << "r1";
}

void TestMqttUrl::readable()
{
    QFETCH(QString, text);
    const MqttUrl url = MqttUrl::Parse(text);
    QCOMPARE(url.mError, QString());
    QTEST(url.mTls, "tls");
    QTEST(url.mUser, "user");
    QTEST(url.mHost, "host");
    QTEST(int(url.mPort), "port");
    QTEST(url.mPrefix, "prefix");
    QTEST(url.Robot(), "robot");
    QCOMPARE(url.Topic("samples"), (url.mPrefix + QStringLiteral("/samples")).toUtf8());
    // The URL as it is shown reads back to the same place.
    const MqttUrl again = MqttUrl::Parse(url.Text());
    QCOMPARE(again.mError, QString());
    QCOMPARE(again.mHost, url.mHost);
    QCOMPARE(again.mPort, url.mPort);
    QCOMPARE(again.mPrefix, url.mPrefix);
}

void TestMqttUrl::refused_data()
{
    QTest::addColumn<QString>("text");
    // What the message must name.
    QTest::addColumn<QString>("named");

    QTest::newRow("empty") << "" << "空";
    QTest::newRow("other scheme") << "http://broker/lab/r1" << "方式「http」";
    QTest::newRow("no scheme") << "broker/lab/r1" << "mqtt://";
    QTest::newRow("no host") << "mqtt:///lab/r1" << "ホスト名がありません";
    QTest::newRow("no topic") << "mqtt://broker" << "トピックがありません";
    QTest::newRow("empty topic") << "mqtt://broker:1883/" << "トピックがありません";
    QTest::newRow("port zero") << "mqtt://broker:0/lab" << "ポート番号「0」";
    QTest::newRow("port too large") << "mqtt://broker:65536/lab" << "ポート番号「65536」";
    QTest::newRow("port not a number") << "mqtt://broker:18a3/lab" << "ポート番号「18a3」";
    QTest::newRow("empty port") << "mqtt://broker:/lab" << "ポート番号";
    QTest::newRow("wildcard #") << "mqtt://broker/lab/#" << "#";
    QTest::newRow("wildcard +") << "mqtt://broker/lab/+/r1" << "+";
    QTest::newRow("encoded wildcard") << "mqtt://broker/lab/%23" << "#";
    QTest::newRow("broker's topics") << "mqtt://broker/$SYS/r1" << "$";
    QTest::newRow("empty last level") << "mqtt://broker/lab/" << "最後の階層";
    QTest::newRow("space in host") << "mqtt://bro ker/lab" << "使えない文字";
    QTest::newRow("open bracket") << "mqtt://[::1/lab" << "閉じていません";
    QTest::newRow("control character") << "mqtt://broker/lab%0Ar1" << "制御文字";
}

void TestMqttUrl::refused()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    const MqttUrl url = MqttUrl::Parse(text);
    QVERIFY(!url.IsValid());
    QVERIFY2(url.mError.contains(named), qPrintable(url.mError));
    const MqttEndpoint endpoint = MqttEndpoint::Make(text);
    QCOMPARE(endpoint.mError, url.mError);
}

void TestMqttUrl::password_data()
{
    QTest::addColumn<QString>("url");
    // Null: the variable is not set.
    QTest::addColumn<QByteArray>("variable");
    // Null: no password file.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("password");
    // What a refusal names; empty when the endpoint reads.
    QTest::addColumn<QString>("named");

    const QString withUser = QStringLiteral("mqtt://robot@broker/lab/r1");
    const QString withoutUser = QStringLiteral("mqtt://broker/lab/r1");
    QTest::newRow("from the environment") << withUser << QByteArray("s3cret") << QByteArray() << QByteArray("s3cret") << "";
    QTest::newRow("none") << withUser << QByteArray() << QByteArray() << QByteArray() << "";
    QTest::newRow("environment without a user") << withoutUser << QByteArray("s3cret") << QByteArray() << QByteArray() << "";
    QTest::newRow("first line of the file") << withUser << QByteArray() << QByteArray("pass word\nsecond\n")
                                            << QByteArray("pass word") << "";
    QTest::newRow("file with CR LF") << withUser << QByteArray() << QByteArray("s3cret\r\n") << QByteArray("s3cret") << "";
    QTest::newRow("file before the environment") << withUser << QByteArray("other") << QByteArray("s3cret")
                                                 << QByteArray("s3cret") << "";
    QTest::newRow("empty first line") << withUser << QByteArray() << QByteArray("\ns3cret\n") << QByteArray()
                                      << "最初の行が空";
    QTest::newRow("file without a user") << withoutUser << QByteArray() << QByteArray("s3cret") << QByteArray()
                                         << "ユーザー名がありません";
    QTest::newRow("file far too large") << withUser << QByteArray() << QByteArray(8192, 'x') << QByteArray()
                                        << "大きすぎます";
    QTest::newRow("password in the URL") << "mqtt://robot:s3cret@broker/lab/r1" << QByteArray() << QByteArray()
                                         << QByteArray() << "パスワードは書けません";
}

void TestMqttUrl::password()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, variable);
    QFETCH(QByteArray, file);
    QFETCH(QString, named);
    if (variable.isNull())
        qunsetenv(MqttEndpoint::cPasswordVariable);
    else
        qputenv(MqttEndpoint::cPasswordVariable, variable);
    QTemporaryDir dir;
    QString passwordFile;
    if (!file.isNull()) {
        passwordFile = dir.filePath(QStringLiteral("password"));
        WriteFileBytes(passwordFile, file);
    }
    const MqttEndpoint endpoint = MqttEndpoint::Make(url, passwordFile);
    qunsetenv(MqttEndpoint::cPasswordVariable);
    if (named.isEmpty()) {
        QCOMPARE(endpoint.mError, QString());
        QTEST(endpoint.mPassword, "password");
    } else {
        QVERIFY2(endpoint.mError.contains(named), qPrintable(endpoint.mError));
        // A message about a password never shows it.
        QVERIFY(!endpoint.mError.contains(QStringLiteral("s3cret")));
    }
}

void TestMqttUrl::caFile()
{
    QTemporaryDir dir;
    const QString ca = dir.filePath(QStringLiteral("ca.pem"));
    WriteFileBytes(ca, "-----BEGIN CERTIFICATE-----\n");
    QCOMPARE(MqttEndpoint::Make(QStringLiteral("mqtts://broker/lab/r1"), QString(), ca).mCaFile, ca);
    QVERIFY(MqttEndpoint::Make(QStringLiteral("mqtts://broker/lab/r1")).mCaFile.isEmpty());
    const MqttEndpoint plain = MqttEndpoint::Make(QStringLiteral("mqtt://broker/lab/r1"), QString(), ca);
    QVERIFY2(plain.mError.contains(QStringLiteral("mqtts://")), qPrintable(plain.mError));
    const MqttEndpoint missing = MqttEndpoint::Make(QStringLiteral("mqtts://broker/lab/r1"), QString(),
                                                    dir.filePath(QStringLiteral("none.pem")));
    QVERIFY2(missing.mError.contains(QStringLiteral("none.pem")), qPrintable(missing.mError));
}

QTEST_GUILESS_MAIN(TestMqttUrl)
#include "tst_mqtt_url.moc"
