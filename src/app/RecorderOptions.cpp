/*
 * Turns the argument list into a RecorderOptions value in two stages. The loop only collects
 * values and notes which options were given; after it the combinations are checked, the target is
 * resolved to its table row and the numbers are converted. The first problem ends the parse
 * through failed(), with a status and a message. Help and version return from inside the loop,
 * before the later checks, so they work without a port.
 */
#include "RecorderOptions.h"

#include "acquisition/AcquisitionSettings.h"

#include <QCoreApplication>

#include <cmath>

namespace {

// Far beyond any sensible pause between two samples, and still exact in µs.
constexpr double cMaxIntervalMs = 24.0 * 3600.0 * 1000.0;
// The largest signed 32-bit number, so the conversion to quint32 in Parse() cannot lose anything.
constexpr qint64 cMaxCount = 2147483647;

// Works on a copy, so the result keeps what was parsed up to the error.
RecorderOptions failed(RecorderOptions options, int status, const QString &message)
{
    options.mExit = true;
    options.mStatus = status;
    options.mError = message;
    return options;
}

// "100" or "100ms", a finite number of at least 0.
bool readInterval(QString text, double &ms)
{
    text = text.trimmed();
    if (text.endsWith(QStringLiteral("ms"), Qt::CaseInsensitive))
        text.chop(2);
    bool ok = false;
    ms = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(ms) && ms >= 0.0 && ms <= cMaxIntervalMs;
}

}

QString RecorderOptions::HelpText()
{
    // The defaults, ranges and status numbers are typed out here, so a change to the constants or
    // to the checks in Parse() must be repeated in this text.
    return QStringLiteral(
        "使い方: marnook-record (--port PATH | --demo) [オプション]\n"
        "MR-C3024 ボードの値をウィンドウなしで取得し、統計とデータ一覧を出力します。\n"
        "\n"
        "  --port PATH          シリアルポートのデバイスパス (擬似端末も可)\n"
        "  --demo               内蔵のシミュレーターを使う\n"
        "  --target NAME        取得データ: \"AD 0\"..\"AD 7\", \"SRAM 0x0140\"..\"SRAM 0x014F\",\n"
        "                       \"SRAM ADDRESS\", \"BYTEIN 0\"..\"BYTEIN 7\", \"IN 0\"..\"IN 63\" (既定: AD 0)\n"
        "  --address ADDR       \"SRAM ADDRESS\" のアドレス (0x0530, 0530, &h530; 既定: 0x0530)\n"
        "  --interval MS        インターバル (ms, 0 以上; 既定: 500)\n"
        "  --count N            N 回で自動停止 (1..2147483647; 既定: Ctrl-C まで)\n"
        "  --output FILE        データ一覧を書き出す: 名前が .xls ならタブ区切り・CR 改行 (既定),\n"
        "                       .xlsx なら Excel ブック, .csv ならカンマ区切り・CR LF 改行\n"
        "  --quiet              経過表示と統計を出さない (エラーのみ)\n"
        "  --read-program FILE  コントローラーのプログラムを読込み、FILE に書き出す\n"
        "  --help               この説明\n"
        "  --version            バージョン\n"
        "\n"
        "Ctrl-C (SIGINT) か SIGTERM で「ストップ」と同じく停止し、それまでのデータを書き出します。\n"
        "\n"
        "終了ステータス:\n"
        "  0  正常終了\n"
        "  2  オプションの誤り (不明なオプション, 値がない, ポートの指定がない)\n"
        "  3  不明な取得データ (--target)\n"
        "  4  インターバルまたは回数の誤り (--interval, --count)\n"
        "  5  ポートが見つからない・使用中・接続が切れた\n"
        "  6  コントローラーが応答しない\n"
        "  7  出力ファイルに書き込めない\n"
        "  130  プログラムの読込みを Ctrl-C で中断した\n");
}

RecorderOptions RecorderOptions::Parse(const QStringList &arguments)
{
    RecorderOptions o;
    // Decides which options consume a value. A new option that takes one must be added here as
    // well as to the chain below, or its value is refused or read as a surplus argument.
    const QStringList valued = {QStringLiteral("port"), QStringLiteral("target"), QStringLiteral("address"),
                                QStringLiteral("interval"), QStringLiteral("count"), QStringLiteral("output"),
                                QStringLiteral("read-program")};
    QString countText;
    // Kept apart from the text because an empty value still counts as given: "--count=" must be an
    // error, not the same as leaving the option out.
    bool countGiven = false;
    bool intervalGiven = false;
    QString intervalText;
    bool targetGiven = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        // Options with a single dash end here too, as surplus arguments.
        if (!arg.startsWith(QStringLiteral("--")))
            return failed(o, cExitUsage, QStringLiteral("余分な引数です: %1").arg(arg));
        arg = arg.mid(2);
        QString value;
        bool hasValue = false;
        // Only the first equals sign separates, so "--output=a=b.csv" gives the value "a=b.csv".
        const qsizetype eq = arg.indexOf(u'=');
        if (eq >= 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        if (valued.contains(arg) && !hasValue) {
            if (i + 1 >= arguments.size())
                return failed(o, cExitUsage, QStringLiteral("--%1 には値が必要です").arg(arg));
            // The next argument is taken whatever it looks like, and the loop skips it. So
            // "--interval -5" reaches the number check and is reported as a bad interval, not as
            // an unknown option.
            value = arguments.at(++i);
        } else if (!valued.contains(arg) && hasValue) {
            return failed(o, cExitUsage, QStringLiteral("--%1 は値を取りません").arg(arg));
        }

        if (arg == u"help") {
            o.mExit = true;
            o.mText = HelpText();
            return o;
        }
        if (arg == u"version") {
            o.mExit = true;
            o.mText = QStringLiteral("marnook-record ") + QCoreApplication::applicationVersion() + u'\n';
            return o;
        }
        // A repeated option overwrites the earlier value, so the last one counts.
        if (arg == u"port") {
            o.mPort = value;
        } else if (arg == u"demo") {
            o.mDemo = true;
        } else if (arg == u"target") {
            o.mTarget = value;
            targetGiven = true;
        } else if (arg == u"address") {
            o.mAddressText = value;
            o.mAddressGiven = true;
        } else if (arg == u"interval") {
            intervalText = value;
            intervalGiven = true;
        } else if (arg == u"count") {
            countText = value;
            countGiven = true;
        } else if (arg == u"output") {
            o.mOutput = value;
        } else if (arg == u"quiet") {
            o.mQuiet = true;
        } else if (arg == u"read-program") {
            o.mReadProgram = value;
        } else {
            return failed(o, cExitUsage, QStringLiteral("不明なオプションです: --%1 (--help で一覧)").arg(arg));
        }
    }

    // An empty port text counts as no port in both checks.
    if (o.mDemo && !o.mPort.isEmpty())
        return failed(o, cExitUsage, QStringLiteral("--port と --demo は同時に指定できません"));
    if (!o.mDemo && o.mPort.isEmpty())
        return failed(o, cExitUsage, QStringLiteral("ポートを --port PATH か --demo で指定して下さい"));
    // Quiet stays allowed with a read-out, and the address has its own check further down.
    if (!o.mReadProgram.isEmpty() && (targetGiven || intervalGiven || countGiven || !o.mOutput.isEmpty()))
        return failed(o, cExitUsage, QStringLiteral("--read-program は取得のオプションと同時に指定できません"));

    o.mTargetRow = AcquisitionSettings::FindTargetRow(o.mTarget);
    if (o.mTargetRow < 0)
        return failed(o, cExitTarget, QStringLiteral("不明な取得データです: \"%1\" (--help で一覧)").arg(o.mTarget));
    // Replaces what the user typed with the table's own text for the row.
    o.mTarget = AcquisitionSettings::TargetRowText(o.mTargetRow);
    if (o.mAddressGiven && o.mTargetRow != AcquisitionSettings::cTypedAddressRow)
        return failed(o, cExitUsage, QStringLiteral("--address は \"SRAM ADDRESS\" にだけ使えます"));

    if (intervalGiven) {
        double ms = 0.0;
        if (!readInterval(intervalText, ms))
            return failed(o, cExitNumber, QStringLiteral("インターバルが正しくありません: \"%1\" (0 以上の ms)").arg(intervalText));
        // Milliseconds to microseconds, fractions kept: "2.5ms" becomes 2500. Without the option
        // the member's default stays.
        o.mIntervalMicros = ms * 1000.0;
    }
    if (countGiven) {
        bool ok = false;
        // Read as 64 bits, so that 2147483648 converts properly and is then refused by the range
        // test. "10.5" already fails in the conversion, and 0 is below the range.
        const qint64 n = countText.trimmed().toLongLong(&ok);
        if (!ok || n < 1 || n > cMaxCount)
            return failed(o, cExitNumber, QStringLiteral("回数が正しくありません: \"%1\" (1..2147483647)").arg(countText));
        o.mTotal = quint32(n);
    }
    return o;
}
