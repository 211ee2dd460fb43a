#pragma once

#include "link/Module1.h"

#include <QStringList>

// No person at a screen: the read-out's confirmation is answered "開始", every other dialog is
// kept as text for the one-line error and answered "cancel".
class RecorderPrompts final : public UserPrompts
{
public:
    void beep() override {}
    int msgDlg(const MsgDlgRequest &request) override
    {
        if (request.mAction == QStringLiteral("開始"))
            return 1;
        mMessages << (request.mMessage + u' ' + request.mExplanation).trimmed();
        return 0;
    }
    void showPortSettings() override {}
    void messageBox(const QString &text) override { mMessages << text; }

    QStringList mMessages;
};
