// Whatever is typed: the address field's, the interval's and the stop count's readers, and the
// recorder's option parser, with the text read as UTF-8 and, for the parser, cut at NUL bytes
// into arguments.

#include "FuzzSupport.h"
#include "acquisition/AcquisitionSettings.h"
#include "recorder/RecorderOptions.h"

#include <QCoreApplication>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Takes any text at all, so each check states a promise that must hold even for empty or
// meaningless input.
void checkReaders(const QString &text)
{
    using namespace AcquisitionSettings;
    const double number = LeadingNumber(text);
    require(std::isfinite(number), "leading number not finite");
    require(std::isfinite(IntervalFromText(text)), "interval not finite");
    const quint32 total = TotalFromText(text);
    // The no-stop value is tested first, so it need not lie in the range; the upper bound is the
    // largest signed 32-bit number.
    require(total == cNoAutoStop || (total >= 1 && total <= 2147483647u), "stop count out of range");

    // One step of the arrows moves the address by one, never below 0.
    const qint32 address = HexAddressToNum(text);
    // The stepped text is read back, which tests writing and reading together: 16 must come back
    // as 15, while 0 and negative addresses must give 0.
    const qint32 down = HexAddressToNum(StepAddressText(text, -1));
    require(down == (address > 0 ? address - 1 : 0), "address step down");
    // At the largest address, adding 1 would overflow the signed type, so that step is left out,
    // as are negative addresses.
    if (address >= 0 && address < std::numeric_limits<qint32>::max())
        require(HexAddressToNum(StepAddressText(text, +1)) == address + 1, "address step up");
    const QString named = NamedAddressText(text);
    require(named.size() <= text.size(), "named address longer than its row");
}

// Parse ends in one of two ways: an exit that carries its message, or options whose fields must
// all hold together.
void checkRecorderOptions(const QStringList &arguments)
{
    const RecorderOptions options = RecorderOptions::Parse(arguments);
    if (options.mExit) {
        require(options.mStatus == RecorderOptions::cExitOk ? !options.mText.isEmpty() : !options.mError.isEmpty(),
                "exit without a word");
        // After an exit the remaining fields promise nothing, so they are not checked.
        return;
    }
    // Passes only when exactly one is given: demo with a port compares true with true and fails,
    // as does neither.
    require(options.mDemo != !options.mPort.isEmpty(), "neither or both of port and demo");
    // Infinity would pass the comparison with 0, hence the separate finite test.
    require(std::isfinite(options.mIntervalMicros) && options.mIntervalMicros >= 0.0, "interval");
    require(options.mTotal >= 1, "count");
    require(!options.mTargets.isEmpty() && options.mTargets.size() <= RecorderOptions::cMaxTargets, "target count");
    for (const AcquisitionTarget &target : options.mTargets) {
        require(!target.mName.isEmpty(), "target without a name");
        // The request length depends on the kind of target: three bytes for controller data, none
        // otherwise.
        require(target.mControllerData ? target.mCmd.size() == 3 : target.mCmd.isEmpty(), "target request");
        require(target.mMaxValue == 1 || target.mMaxValue == 255, "target scale");
    }
    require(options.mFlushMs >= 0, "flush time");
}

}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static, so that one application object serves every input of the process.
    static QCoreApplication application(*argc, *argv);
    QCoreApplication::setApplicationVersion(QStringLiteral("0"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    checkReaders(text);

    QStringList arguments;
    // Cutting comes before decoding, and empty pieces are kept: a, NUL, NUL, b gives three
    // arguments, and empty input gives one empty argument.
    for (const QByteArray &piece : bytes.split('\0'))
        arguments.append(QString::fromUtf8(piece));
    checkRecorderOptions(arguments);
    return 0;
}
