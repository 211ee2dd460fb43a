#pragma once

#include "AcquisitionTarget.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The settings panel's rules without the panel: the target rows, address texts, interval and
// stop-count texts. A command-line recorder and the tests use them as the window does.
namespace AcquisitionSettings {

// The stop count that means "no automatic stop" (all bits set).
constexpr quint32 cNoAutoStop = 4294967295u;

// What one row of the target list asks the board for.
struct TargetRequest
{
    // False for the separator rows and for rows outside the list: nothing to apply.
    bool mValid = false;
    // True: "STATUS_COMMAND" with mCmd; false: one SRAM byte.
    bool mControllerData = true;
    QByteArray mCmd;
    // Only for SRAM rows: the address to read. The typed-address row takes it from the field.
    bool mSetsAddress = false;
    qint32 mAddress = 0;
    qint32 mMaxValue = 255;
    // Only the typed-address row enables the address controls.
    bool mAddressControls = false;
};

constexpr int cTargetRowCount = 100;
// The rows that come with the list; the one-bit inputs are appended when the list opens.
constexpr int cFixedTargetRows = 36;
constexpr int cTypedAddressRow = 25;

QString TargetRowText(int row);
bool IsSeparatorRow(int row);
// The row whose text is name (blanks around and case do not matter); -1 when there is none.
int FindTargetRow(const QString &name);
// addressText is the address field's text, read for the typed-address row only.
TargetRequest TargetRowRequest(int row, const QString &addressText);
// The row as a target the engine asks for in turn, named by the row's text; a row that sets no
// address has address 0.
AcquisitionTarget TargetOfRow(int row, const QString &addressText);

// "0x0530", "0530", "&h530" and " 5 30" all read 0x0530; the first non-hex character ends it.
qint32 HexAddressToNum(const QString &text);
// The address field's text after one step of the arrows (+1 or -1); never below 0.
QString StepAddressText(const QString &text, int step);
// The part of a named address row before ": ", as it goes into the address field.
QString NamedAddressText(const QString &rowText);

// The longest leading part of text that forms a decimal number; 0 when there is none.
double LeadingNumber(const QString &text);
// Interval text ("500", "100ms", "2.5") to µs.
double IntervalFromText(const QString &text);
// Stop-count text to the stop count; 4294967295 (no automatic stop) unless 1 .. 2^31 - 1.
quint32 TotalFromText(const QString &text);

// The target a text names: a row's text, or any SRAM byte written inline ("SRAM 0x0530",
// "SRAM 530"), named "SRAM 0x0530". "SRAM ADDRESS" reads addressText. False for any other text.
bool TargetOfName(const QString &text, const QString &addressText, AcquisitionTarget &target);
// "SRAM 0x0530": the name of the SRAM byte at address among several targets.
QString SramName(qint32 address);

}
