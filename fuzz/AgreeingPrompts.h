#pragma once

#include "link/Module1.h"

// Says yes to every dialog, so that the program read-out starts; records nothing, so that long
// runs do not pile anything up.
class AgreeingPrompts final : public UserPrompts
{
public:
    void beep() override {}
    int msgDlg(const MsgDlgRequest &) override { return 1; }
    void showPortSettings() override {}
    void messageBox(const QString &) override {}
};
