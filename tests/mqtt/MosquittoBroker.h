#pragma once

#include "EventLoopWait.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

#include <pwd.h>
#include <unistd.h>

// A real broker for a test: mosquitto on 127.0.0.1 at a port that was free, with a config file of
// its own in a temporary folder (never the system's broker on 1883). It can be stopped and
// started again on the same port, keeping its sessions when it is persistent.
class MosquittoBroker
{
public:
    struct Options
    {
        // Sessions and their queued messages survive a stop (SIGTERM) and a start.
        bool mPersistent = false;
        // With a user, only that user and password may connect.
        QString mUser;
        QString mPassword;
        // TLS with a certificate for 127.0.0.1 of a CA made for the test (CaFile()).
        bool mTls = false;
        // Further lines of the config file.
        QByteArray mMoreConfig;
    };

    static Options Persistent()
    {
        Options options;
        options.mPersistent = true;
        return options;
    }
    static Options WithPassword(const QString &user, const QString &password)
    {
        Options options;
        options.mUser = user;
        options.mPassword = password;
        return options;
    }

    static Options WithTls()
    {
        Options options;
        options.mTls = true;
        return options;
    }

    MosquittoBroker()
        : MosquittoBroker(Options())
    {
    }
    explicit MosquittoBroker(const Options &options)
        : mOptions(options)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        mPort = probe.serverPort();
    }
    ~MosquittoBroker() { Kill(); }
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    quint16 Port() const { return mPort; }
    QString Url(const QString &prefix, const QString &user = QString()) const
    {
        const QString userPart = user.isEmpty() ? QString() : user + u'@';
        return QStringLiteral("%1://%2%3:%4/%5")
            .arg(mOptions.mTls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), userPart, QStringLiteral("127.0.0.1"))
            .arg(mPort)
            .arg(prefix);
    }
    // The certificate of the CA that signed the broker's, with TLS.
    QString CaFile() const { return mFolder.filePath(QStringLiteral("ca.pem")); }

    // Starts it and waits until it takes connections; false when it did not within 20 s.
    bool Start()
    {
        if (!WriteConfig())
            return false;
        mProcess = std::make_unique<QProcess>();
        mProcess->setProcessChannelMode(QProcess::MergedChannels);
        mProcess->start(QStringLiteral(MARNOOK_MOSQUITTO), {QStringLiteral("-c"), mFolder.filePath(QStringLiteral("mosquitto.conf"))});
        if (!mProcess->waitForStarted(10000))
            return false;
        return WaitFor([this] { return Accepts() || mProcess->state() != QProcess::Running; }, 20000)
            && mProcess->state() == QProcess::Running;
    }

    // SIGTERM: it says goodbye to its clients and, when persistent, saves their sessions.
    void Stop()
    {
        if (!mProcess)
            return;
        mProcess->terminate();
        if (!mProcess->waitForFinished(10000))
            mProcess->kill();
        mProcess->waitForFinished(5000);
        mLog += mProcess->readAll();
        mProcess.reset();
    }

    void Kill()
    {
        if (!mProcess)
            return;
        mProcess->kill();
        mProcess->waitForFinished(5000);
        mLog += mProcess->readAll();
        mProcess.reset();
    }

    // What it wrote, for a failing test's message.
    QByteArray Log()
    {
        if (mProcess)
            mLog += mProcess->readAll();
        return mLog;
    }

private:
    bool Accepts() const
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, mPort);
        return socket.waitForConnected(200);
    }

    bool WriteConfig()
    {
        QByteArray config = "listener " + QByteArray::number(mPort) + " 127.0.0.1\n";
        // Run as root it would switch to the mosquitto user, who may not use this folder.
        const passwd *user = getpwuid(geteuid());
        if (user != nullptr)
            config += "user " + QByteArray(user->pw_name) + "\n";
        config += "log_dest stdout\nlog_type error\nlog_type warning\nlog_type notice\nlog_type information\n";
        if (mOptions.mUser.isEmpty()) {
            config += "allow_anonymous true\n";
        } else {
            const QString passwords = mFolder.filePath(QStringLiteral("passwords"));
            if (!QFile::exists(passwords)
                && QProcess::execute(QStringLiteral(MARNOOK_MOSQUITTO_PASSWD),
                                     {QStringLiteral("-c"), QStringLiteral("-b"), passwords, mOptions.mUser, mOptions.mPassword}) != 0)
                return false;
            config += "allow_anonymous false\npassword_file " + QFile::encodeName(passwords) + "\n";
        }
        if (mOptions.mTls) {
            if (!QFile::exists(CaFile()) && !MakeCertificates())
                return false;
            config += "cafile " + QFile::encodeName(CaFile()) + "\ncertfile "
                + QFile::encodeName(mFolder.filePath(QStringLiteral("server.pem"))) + "\nkeyfile "
                + QFile::encodeName(mFolder.filePath(QStringLiteral("server.key"))) + "\n";
        }
        if (mOptions.mPersistent) {
            config += "persistence true\npersistence_location " + QFile::encodeName(mFolder.path()) + "/\n";
            // Every message queued for a session that is away, however many.
            config += "max_queued_messages 0\n";
        }
        config += mOptions.mMoreConfig;
        QFile file(mFolder.filePath(QStringLiteral("mosquitto.conf")));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(config) == config.size();
    }

    // A CA and a certificate it signed for 127.0.0.1, with openssl.
    bool MakeCertificates() const
    {
        const auto openssl = [this](const QStringList &arguments) {
            QProcess process;
            process.setWorkingDirectory(mFolder.path());
            process.start(QStringLiteral(MARNOOK_OPENSSL), arguments);
            return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        };
        const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                              QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        QFile extensions(mFolder.filePath(QStringLiteral("server.ext")));
        return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Marnook test CA")})
            && openssl(QStringList{QStringLiteral("req")} + key
                       + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("server.csr"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")})
            && extensions.open(QIODevice::WriteOnly) && extensions.write("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\n") > 0
            && (extensions.close(), true)
            && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                        QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
    }

    Options mOptions;
    QTemporaryDir mFolder;
    quint16 mPort = 0;
    std::unique_ptr<QProcess> mProcess;
    QByteArray mLog;
};
