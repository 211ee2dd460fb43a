#pragma once

#include "link/Module1.h"

// The real dialogs: the system beep, message boxes and the communication settings dialog.
class WidgetPrompts final : public UserPrompts
{
public:
    void beep() override;
    int msgDlg(const MsgDlgRequest &request) override;
    void showPortSettings() override;
    void messageBox(const QString &text) override;
};
