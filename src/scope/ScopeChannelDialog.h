#pragma once

#include "ScopeChannel.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// One channel's setup: its target (any row of the target list, or an SRAM byte written as
// "SRAM 0x0530"), name, colour, whether it is shown, its conversion, its Y range and its limits.
class ScopeChannelDialog : public QDialog
{
    Q_OBJECT

public:
    // A structural change (the target) can be refused: targetFixed keeps it as it is.
    ScopeChannelDialog(const ScopeChannel &channel, bool targetFixed, QWidget *parent = nullptr);

    // The channel as set; false with problem set when a field does not read.
    bool Channel(ScopeChannel &channel, QString &problem) const;
    void accept() override;

    QComboBox *TargetPM = nullptr;
    QLineEdit *AddressEF = nullptr;
    QLineEdit *NameEF = nullptr;
    QPushButton *ColorPB = nullptr;
    QCheckBox *ShownCB = nullptr;
    QLineEdit *ScaleEF = nullptr;
    QLineEdit *OffsetEF = nullptr;
    QLineEdit *UnitEF = nullptr;
    QLineEdit *MinEF = nullptr;
    QLineEdit *MaxEF = nullptr;
    QLineEdit *LowEF = nullptr;
    QLineEdit *HighEF = nullptr;
    QLabel *ProblemST = nullptr;

private:
    void showColor();
    void targetChanged();

    ScopeChannel mChannel;
    QString mColor;
    // The name as it was given, to tell a default name from one the person typed.
    QString mDefaultName;
};
