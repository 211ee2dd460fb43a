#pragma once

#include "link/Module1.h"
#include "platform/MicroClock.h"
#include "settings/PreferClass.h"

#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A clock the test moves by hand.
class ManualClock final : public MicroClock
{
public:
    double nowMicros() const override { return mNow; }
    void advanceMs(double ms) { mNow += ms * 1000.0; }

    double mNow = 1000.0;
};

// Stands in for the person: counts beeps and dialogs; the settings dialog runs what the test says.
class AcquisitionPrompts final : public UserPrompts
{
public:
    void beep() override { ++mBeeps; }
    int msgDlg(const MsgDlgRequest &request) override
    {
        mDialogs.append(request);
        return 0;
    }
    void showPortSettings() override
    {
        ++mSettingsShown;
        if (mOnPortSettings)
            mOnPortSettings();
    }
    void messageBox(const QString &text) override { mMessageBoxes.append(text); }

    int mBeeps = 0;
    QList<MsgDlgRequest> mDialogs;
    int mSettingsShown = 0;
    std::function<void()> mOnPortSettings;
    QStringList mMessageBoxes;
};

// A preferences store in a folder of its own, installed as gPref, with the recorder as prompts.
class AcquisitionTestEnvironment
{
public:
    AcquisitionTestEnvironment()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mConfig.path()));
        mPref = std::make_unique<PreferClass>(QStringLiteral("MarnookAcquisitionTest"));
        gPref = mPref.get();
        gEOM = QByteArray("\r");
        gEOW = QByteArray("\r\n");
        Module1::SetPrompts(&mPrompts);
    }
    ~AcquisitionTestEnvironment()
    {
        Module1::SetPrompts(nullptr);
        gPref = nullptr;
    }
    AcquisitionTestEnvironment(const AcquisitionTestEnvironment &) = delete;
    AcquisitionTestEnvironment &operator=(const AcquisitionTestEnvironment &) = delete;

    void choosePort(const QString &name)
    {
        SerialPortInfo info;
        info.mName = name;
        mPref->mPortInfo = info;
    }

    QTemporaryDir mConfig;
    std::unique_ptr<PreferClass> mPref;
    AcquisitionPrompts mPrompts;
};
