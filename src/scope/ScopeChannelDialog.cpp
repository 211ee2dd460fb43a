/*
 * Builds the form for one scope channel, reads its fields back and refuses to close on values that
 * do not make a valid setup. The constructor fills the fields from the given channel and keeps a
 * copy of it, and Channel() lays the fields over that copy to form the result. accept() runs
 * Channel() as a check, so a caller reads the setup by calling Channel() itself once the dialog is
 * accepted. Whether TargetPM is enabled doubles as the record of a fixed target, and both
 * targetChanged() and Channel() rely on it.
 */
#include "ScopeChannelDialog.h"

#include "acquisition/AcquisitionSettings.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace {

// An empty field: absent; otherwise a finite number.
bool readOptional(const QLineEdit *field, std::optional<double> &value)
{
    // Blanks around the text do not count, so a field of spaces reads as absent. On a failed read
    // the value keeps what it held before.
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        value.reset();
        return true;
    }
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

// The inverse of readOptional: an absent value gives an empty field. Ten significant digits are
// shown, so a value with more digits comes back rounded once the dialog is accepted.
QString optionalText(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'g', 10) : QString();
}

// A broken rule of the setup in the words of the dialog's fields.
QString faultText(ScopeChannel::Fault fault)
{
    // An empty text stands for no fault, and Channel() takes it as success. A new fault without a
    // case here would therefore pass as a valid setup.
    switch (fault) {
    case ScopeChannel::cBadScale:
        return QStringLiteral("倍率が数値ではありません。");
    case ScopeChannel::cBadOffset:
        return QStringLiteral("オフセットが数値ではありません。");
    case ScopeChannel::cBadColor:
        return QStringLiteral("色が #rrggbb の形ではありません。");
    case ScopeChannel::cRangeOutOfOrder:
        return QStringLiteral("Y 軸の下端が上端より小さくありません。");
    case ScopeChannel::cLimitsOutOfOrder:
        return QStringLiteral("下限が上限より小さくありません。");
    case ScopeChannel::cNoFault:
        break;
    }
    return {};
}

}

// mDefaultName takes the target's name, not the channel's own name, because Channel() compares the
// name field with it to see whether the name still follows the target.
ScopeChannelDialog::ScopeChannelDialog(const ScopeChannel &channel, bool targetFixed, QWidget *parent)
    : QDialog(parent), mChannel(channel), mColor(channel.mColor), mDefaultName(channel.mTarget.mName)
{
    setWindowTitle(QStringLiteral("チャンネル"));
    auto *form = new QFormLayout(this);

    TargetPM = new QComboBox(this);
    TargetPM->setObjectName(QStringLiteral("TargetPM"));
    TargetPM->setEditable(true);
    // Separator rows are skipped, so an index in the combo box is not a row number of the target
    // list. The target is for this reason looked up by its text elsewhere.
    for (int row = 0; row < AcquisitionSettings::cTargetRowCount; ++row)
        if (!AcquisitionSettings::IsSeparatorRow(row))
            TargetPM->addItem(AcquisitionSettings::TargetRowText(row));
    // The box is editable, so a target that is not among the rows, such as a typed SRAM address,
    // still shows its name.
    TargetPM->setCurrentText(channel.mTarget.mName);
    // This must come before targetChanged() below, which reads the enabled state.
    TargetPM->setEnabled(!targetFixed);
    form->addRow(QStringLiteral("取得データ:"), TargetPM);
    AddressEF = new QLineEdit(QStringLiteral("0x0530"), this);
    AddressEF->setObjectName(QStringLiteral("AddressEF"));
    form->addRow(QStringLiteral("アドレス:"), AddressEF);
    NameEF = new QLineEdit(channel.mName, this);
    NameEF->setObjectName(QStringLiteral("NameEF"));
    form->addRow(QStringLiteral("名前:"), NameEF);
    ColorPB = new QPushButton(this);
    ColorPB->setObjectName(QStringLiteral("ColorPB"));
    form->addRow(QStringLiteral("色:"), ColorPB);
    ShownCB = new QCheckBox(QStringLiteral("表示する"), this);
    ShownCB->setObjectName(QStringLiteral("ShownCB"));
    ShownCB->setChecked(channel.mShown);
    form->addRow(QString(), ShownCB);
    ScaleEF = new QLineEdit(QString::number(channel.mScale, 'g', 10), this);
    ScaleEF->setObjectName(QStringLiteral("ScaleEF"));
    OffsetEF = new QLineEdit(QString::number(channel.mOffset, 'g', 10), this);
    OffsetEF->setObjectName(QStringLiteral("OffsetEF"));
    UnitEF = new QLineEdit(channel.mUnit, this);
    UnitEF->setObjectName(QStringLiteral("UnitEF"));
    form->addRow(QStringLiteral("値 = 生の値 ×"), ScaleEF);
    form->addRow(QStringLiteral("+"), OffsetEF);
    form->addRow(QStringLiteral("単位:"), UnitEF);
    MinEF = new QLineEdit(optionalText(channel.mMin), this);
    MinEF->setObjectName(QStringLiteral("MinEF"));
    MinEF->setPlaceholderText(QStringLiteral("自動"));
    MaxEF = new QLineEdit(optionalText(channel.mMax), this);
    MaxEF->setObjectName(QStringLiteral("MaxEF"));
    MaxEF->setPlaceholderText(QStringLiteral("自動"));
    form->addRow(QStringLiteral("Y 軸の下端:"), MinEF);
    form->addRow(QStringLiteral("Y 軸の上端:"), MaxEF);
    LowEF = new QLineEdit(optionalText(channel.mLow), this);
    LowEF->setObjectName(QStringLiteral("LowEF"));
    LowEF->setPlaceholderText(QStringLiteral("なし"));
    HighEF = new QLineEdit(optionalText(channel.mHigh), this);
    HighEF->setObjectName(QStringLiteral("HighEF"));
    HighEF->setPlaceholderText(QStringLiteral("なし"));
    form->addRow(QStringLiteral("下限 (これより下で警告):"), LowEF);
    form->addRow(QStringLiteral("上限 (これより上で警告):"), HighEF);
    ProblemST = new QLabel(this);
    ProblemST->setObjectName(QStringLiteral("ProblemST"));
    ProblemST->setStyleSheet(QStringLiteral("color: #b00020"));
    form->addRow(ProblemST);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    form->addRow(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &ScopeChannelDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ScopeChannelDialog::reject);
    connect(ColorPB, &QPushButton::clicked, this, [this] {
        // A cancelled colour dialog returns an invalid colour, and mColor then stays as it was. A
        // chosen one is stored in the #rrggbb form that name() gives.
        const QColor chosen = QColorDialog::getColor(QColor(mColor), this, QStringLiteral("色"));
        if (chosen.isValid()) {
            mColor = chosen.name();
            showColor();
        }
    });
    connect(TargetPM, &QComboBox::currentTextChanged, this, &ScopeChannelDialog::targetChanged);
    // The connections report later changes, so the button's colour and the address field's state
    // are set once by hand here.
    showColor();
    targetChanged();
}

void ScopeChannelDialog::showColor()
{
    ColorPB->setText(mColor);
    ColorPB->setStyleSheet(QStringLiteral("background: %1; color: white").arg(mColor));
}

void ScopeChannelDialog::targetChanged()
{
    // The address counts just for the row that takes a typed address. With a fixed target it stays
    // disabled even on that row.
    AddressEF->setEnabled(TargetPM->isEnabled()
                          && AcquisitionSettings::FindTargetRow(TargetPM->currentText()) == AcquisitionSettings::cTypedAddressRow);
}

// Works on a copy and assigns channel at the very end, so a failure leaves the caller's channel
// untouched and sets problem. Fields are read in order and the first that does not read decides
// the message. On success problem is empty.
bool ScopeChannelDialog::Channel(ScopeChannel &channel, QString &problem) const
{
    ScopeChannel result = mChannel;
    // With a fixed target the copy keeps its target whole, and neither the combo box nor the
    // address is read.
    if (TargetPM->isEnabled()) {
        if (!AcquisitionSettings::TargetOfName(TargetPM->currentText(), AddressEF->text(), result.mTarget)) {
            problem = QStringLiteral("取得データ「%1」はありません。").arg(TargetPM->currentText());
            return false;
        }
    }
    // An empty name also falls back to the target's. With old target A and new target B, the name
    // "A" becomes "B", while "Pump" stays "Pump".
    const QString name = NameEF->text().trimmed();
    // A name left as the old target's text follows the new target.
    result.mName = name.isEmpty() || name == mDefaultName ? result.mTarget.mName : name;
    result.mColor = mColor;
    result.mShown = ShownCB->isChecked();
    bool ok = false;
    result.mScale = ScaleEF->text().trimmed().toDouble(&ok);
    if (!ok) {
        problem = QStringLiteral("倍率が数値ではありません。");
        return false;
    }
    result.mOffset = OffsetEF->text().trimmed().toDouble(&ok);
    if (!ok) {
        problem = QStringLiteral("オフセットが数値ではありません。");
        return false;
    }
    result.mUnit = UnitEF->text().trimmed();
    if (!readOptional(MinEF, result.mMin) || !readOptional(MaxEF, result.mMax)) {
        problem = QStringLiteral("Y 軸の範囲が数値ではありません。");
        return false;
    }
    if (!readOptional(LowEF, result.mLow) || !readOptional(HighEF, result.mHigh)) {
        problem = QStringLiteral("下限か上限が数値ではありません。");
        return false;
    }
    // Rules between fields, such as the order of the range's ends, can be tested only after every
    // field has been read into result.
    problem = faultText(result.Check());
    if (!problem.isEmpty())
        return false;
    channel = result;
    return true;
}

// Overrides the dialog's own accept so that OK closes it just when the fields read. Otherwise the
// reason appears in ProblemST and the input stays for correction. The channel built here is
// dropped.
void ScopeChannelDialog::accept()
{
    ScopeChannel channel;
    QString problem;
    if (!Channel(channel, problem)) {
        ProblemST->setText(problem);
        return;
    }
    QDialog::accept();
}
