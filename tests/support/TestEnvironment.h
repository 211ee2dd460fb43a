#pragma once

#include "link/Module1.h"
#include "settings/PreferClass.h"

#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Stands in for the person at the screen: counts beeps, records dialogs and answers them as told.
class RecordingPrompts final : public UserPrompts
{
public:
    void beep() override { ++mBeeps; }
    int msgDlg(const MsgDlgRequest &request) override
    {
        mDialogs.append(request);
        return mDialogAnswer;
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
    int mDialogAnswer = 0;
    int mSettingsShown = 0;
    std::function<void()> mOnPortSettings;
    QStringList mMessageBoxes;
};

// A preferences store in a folder of its own, installed as gPref, with the recorder as prompts.
class TestEnvironment
{
public:
    explicit TestEnvironment(const QString &storeName)
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(mConfig.path()));
        mPref = std::make_unique<PreferClass>(storeName);
        gPref = mPref.get();
        gEOM = QByteArray("\r");
        gEOW = QByteArray("\r\n");
        Module1::SetPrompts(&mPrompts);
    }
    ~TestEnvironment()
    {
        Module1::SetPrompts(nullptr);
        gPref = nullptr;
    }
    TestEnvironment(const TestEnvironment &) = delete;
    TestEnvironment &operator=(const TestEnvironment &) = delete;

    void choosePort(const QString &name)
    {
        SerialPortInfo info;
        info.mName = name;
        mPref->mPortInfo = info;
    }

    QTemporaryDir mConfig;
    std::unique_ptr<PreferClass> mPref;
    RecordingPrompts mPrompts;
};
