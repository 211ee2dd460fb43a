/*
 * Turns the command line into one RecorderOptions value that either describes a run or a read-out,
 * or says to exit at once with a status and a text. Parse lets QCommandLineParser split the
 * arguments, then checks the options in a fixed order and returns at the first problem, so a
 * command line with several mistakes reports just one. The helpers in the unnamed namespace bind
 * targets to addresses, read intervals and reword the parser's errors. Nothing is printed here:
 * the caller gets the help text in mText and a failure in mError.
 */
#include "RecorderOptions.h"

#include "scope/ScopeProfile.h"

#include "acquisition/AcquisitionSettings.h"
#include "results/ExcelWritterExtension.h"
#include "results/ExportFormat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Far beyond any sensible pause between two samples, and still exact in µs.
constexpr double cMaxIntervalMs = 24.0 * 3600.0 * 1000.0;
// The largest signed 32-bit number, so a count that passes the check fits the quint32 it is cast
// to. The help text and the error message spell the same number out and have to change with it.
constexpr qint64 cMaxCount = 2147483647;
// One hour, 3600000 ms, which fits the int that mFlushMs is set from.
constexpr qint64 cMaxFlushMs = 3600 * 1000;

// Takes the options by value, so the result carries whatever Parse had read before the failure,
// mQuiet for example, and the caller's own copy stays as it was.
RecorderOptions failed(RecorderOptions options, int status, const QString &message)
{
    options.mExit = true;
    options.mStatus = status;
    options.mError = message;
    return options;
}

// Qt's own words for the three ways a command line can be malformed, in the program's own.
QString usageError(const QCommandLineParser &parser)
{
    // Only the first unknown name is told, with the dash it was probably typed with. Qt reads a
    // single dash as a run of one-letter options, so "-count" comes back as c, o, u, n, t and is
    // reported as "-c".
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return QStringLiteral("不明なオプションです: %1%2 (--help で一覧)").arg(name.size() == 1 ? u"-" : u"--", name);
    }
    // Qt has no error code for these cases, only a sentence such as "Missing value after
    // '--port'.", so the option is cut out of the quotes without its dashes: "port". This relies
    // on Qt's English wording; a translated sentence ends in the general message below.
    const QString text = parser.errorText();
    const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("'-*([^']*)'")).match(text);
    if (named.hasMatch() && text.startsWith(QStringLiteral("Missing value")))
        return QStringLiteral("--%1 には値が必要です").arg(named.captured(1));
    if (named.hasMatch() && text.startsWith(QStringLiteral("Unexpected value")))
        return QStringLiteral("--%1 は値を取りません").arg(named.captured(1));
    return QStringLiteral("オプションの誤りです: %1").arg(text);
}

// "SRAM 0x0530", "SRAM 530": an SRAM byte at a typed address; false when the text is not one.
bool readInlineAddress(const QString &text, qint32 &address)
{
    // A text that is a listed row is refused here, because its row already says what to take. On
    // false the address is left untouched.
    AcquisitionTarget target;
    if (AcquisitionSettings::FindTargetRow(text) >= 0 || !AcquisitionSettings::TargetOfName(text, QString(), target))
        return false;
    address = target.mAddress;
    return true;
}

QString sramName(qint32 address)
{
    return AcquisitionSettings::SramName(address);
}

// The targets in the order given, each "--address" bound to the "SRAM ADDRESS" target before it
// (one given before any such target binds to the next). False with a status and a message.
bool readTargets(const QCommandLineParser &parser, QList<AcquisitionTarget> &targets, int &status, QString &problem)
{
    // values() gives the texts of one option and optionNames() the order of all options, but
    // neither gives both. Walking the names and taking the next text from the matching list
    // restores which address came after which target.
    const QStringList names = parser.values(QStringLiteral("target"));
    const QStringList addresses = parser.values(QStringLiteral("address"));
    // mRow is -1 for an unknown name, and mInline is -1 unless the name held the address itself.
    // mAddressGiven is kept apart from mAddressText so that an empty address still counts as given
    // and does not become the default.
    struct Given { int mRow = -1; QString mText; QString mAddressText; bool mAddressGiven = false; qint32 mInline = -1; };
    QList<Given> given;
    QStringList waiting;
    qsizetype nextName = 0;
    qsizetype nextAddress = 0;
    for (const QString &option : parser.optionNames()) {
        if (option == u"target") {
            Given g;
            g.mText = names.value(nextName++);
            g.mRow = AcquisitionSettings::FindTargetRow(g.mText);
            qint32 inlineAddress = 0;
            if (g.mRow < 0 && readInlineAddress(g.mText, inlineAddress)) {
                // The target shares the row of "SRAM ADDRESS", but its mInline of 0 or more keeps
                // any --address from binding to it.
                g.mRow = AcquisitionSettings::cTypedAddressRow;
                g.mInline = inlineAddress;
            }
            if (g.mRow < 0) {
                status = RecorderOptions::cExitTarget;
                problem = QStringLiteral("不明な取得データです: \"%1\" (--help で一覧)").arg(g.mText);
                return false;
            }
            // The oldest waiting address goes first. With --address 0540 --target "SRAM ADDRESS"
            // the address waits in the list until the target takes it here.
            if (g.mRow == AcquisitionSettings::cTypedAddressRow && g.mInline < 0 && !waiting.isEmpty()) {
                g.mAddressText = waiting.takeFirst();
                g.mAddressGiven = true;
            }
            given.append(g);
        } else if (option == u"address") {
            const QString text = addresses.value(nextAddress++);
            // Searched from the back, so an address goes to the nearest earlier target still
            // without one. After two "SRAM ADDRESS" targets, --address 0540 --address 0550 gives
            // 0540 to the second and 0550 to the first.
            auto open = std::find_if(given.rbegin(), given.rend(), [](const Given &g) {
                return g.mRow == AcquisitionSettings::cTypedAddressRow && g.mInline < 0 && !g.mAddressGiven;
            });
            if (open != given.rend()) {
                open->mAddressText = text;
                open->mAddressGiven = true;
            } else {
                waiting.append(text);
            }
        }
    }
    // An address no target took, as in --target "AD 0" --address 0540. This has to come before the
    // default target is added, so that a lone --address is refused and not ignored.
    if (!waiting.isEmpty()) {
        status = RecorderOptions::cExitUsage;
        problem = QStringLiteral("--address は \"SRAM ADDRESS\" にだけ使えます");
        return false;
    }
    if (given.size() > RecorderOptions::cMaxTargets) {
        status = RecorderOptions::cExitUsage;
        problem = QStringLiteral("取得データは %1 個までです").arg(RecorderOptions::cMaxTargets);
        return false;
    }
    // Without --target the first row is taken; the help text names it as AD 0, so the order of the
    // rows matters here.
    if (given.isEmpty())
        given.append({0, QString(), QString(), false, -1});
    for (const Given &g : std::as_const(given)) {
        // The address text is passed for every row, with 0x0530 standing in where no --address was
        // bound. For an inline address the result is overwritten just below.
        AcquisitionTarget target = AcquisitionSettings::TargetOfRow(g.mRow, g.mAddressGiven ? g.mAddressText : QStringLiteral("0x0530"));
        if (g.mInline >= 0) {
            target.mAddress = g.mInline;
            target.mName = sramName(g.mInline);
        } else if (g.mRow == AcquisitionSettings::cTypedAddressRow && given.size() > 1) {
            // Among several targets a column needs the address, not the row's text.
            target.mName = sramName(target.mAddress);
        }
        // Nothing looks for duplicates: a name given twice makes two entries. The list is filled
        // only after every check has passed, so it is unchanged when the function returns false.
        targets.append(target);
    }
    return true;
}

// "100" or "100ms", a finite number of at least 0.
bool readInterval(QString text, double &ms)
{
    // Trimmed again after the unit is cut, so "100 ms" and "100MS" both give 100. An empty text
    // fails the conversion. The result is written even when the text is refused, so callers must
    // look at the return value first.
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
    // Only the number of targets is filled in. Ranges, defaults and exit statuses are plain text
    // and have to be kept in step with Parse and the constants by hand. Another % followed by a
    // digit would be taken as a place marker by arg().
    return QStringLiteral(
        "使い方: marnook-record (--port PATH | --demo) [オプション]\n"
        "MR-C3024 ボードの値をウィンドウなしで取得し、統計とデータ一覧を出力します。\n"
        "\n"
        "  --port PATH          シリアルポートのデバイスパス (擬似端末も可; USB 変換器は\n"
        "                       /dev/serial/by-id/... の名前が抜き差ししても変わりません)\n"
        "  --demo               内蔵のシミュレーターを使う\n"
        "  --target NAME        取得データ: \"AD 0\"..\"AD 7\", \"SRAM 0x0140\"..\"SRAM 0x014F\",\n"
        "                       \"SRAM ADDRESS\", \"SRAM 0x0530\" (任意のアドレス), \"BYTEIN 0\"..\"BYTEIN 7\",\n"
        "                       \"IN 0\"..\"IN 63\" (既定: AD 0)。%1 個まで繰り返し指定でき、順に取得します\n"
        "  --profile FILE       スコープのプロファイル (JSON) のチャンネル・名前・変換・インターバルで取得し、\n"
        "                       変換した値の列も書く (--target とは同時に使えない; .csv か .xlsx)。\n"
        "                       \"low\"/\"high\" を越えるたびにエラー出力に書き、\"Marker\" 列に記す。\n"
        "                       \"reconnect\": true は --reconnect と同じ\n"
        "  --address ADDR       直前の \"SRAM ADDRESS\" のアドレス (0x0530, 0530, &h530; 既定: 0x0530)\n"
        "  --interval MS        インターバル (ms, 0 以上; 既定: 500)。複数の取得データは 1 周ごと\n"
        "  --count N            N 回 (N 行) で自動停止 (1..2147483647; 既定: Ctrl-C まで)\n"
        "  --output FILE        データ一覧を書き出す: .xls はタブ区切り・CR 改行, .csv はカンマ区切り・\n"
        "                       CR LF 改行, .xlsx は Excel ブック。取得しながら FILE.part に書き、\n"
        "                       終了時に FILE に名前を変える。複数の取得データは .csv か .xlsx\n"
        "                       前からある FILE.part は FILE.recovered-N.*, FILE は FILE.previous-N.*\n"
        "                       として残す。.xlsx は 1048575 行まで (超えたら同じ名前の .csv に書く)\n"
        "  --times each         複数の取得データで、各データの応答時刻の列も書く\n"
        "  --flush-ms MS        FILE.part をディスクに書き出す間隔 (ms; 既定: 1000)\n"
        "  --reconnect          ポートが抜けても 250 ms ごとに開き直し、同じ取得を続ける\n"
        "  --reconnect-timeout S  ポートがないまま S 秒たったら終了する (--reconnect を含む;\n"
        "                       既定: Ctrl-C まで待つ)\n"
        "  --silence-timeout S  応答したコントローラーが S 秒続けて応答しなければ、それまでの行を\n"
        "                       保存して終了する (既定: 30; --reconnect のときは待ち続ける)\n"
        "  --no-answer-timeout S  一度も応答しないコントローラーを S 秒待って終了する (1 以上;\n"
        "                       既定: 10)。応答がないことは約 1 秒で、待つ残りの秒数とともに知らせる\n"
        "  --quiet              経過表示と統計を出さない (エラーのみ)\n"
        "  --verbose            調査用のログ (英語) もエラー出力に出す (QT_LOGGING_RULES でも可)\n"
        "  --read-program FILE  コントローラーのプログラムを読込み、FILE に書き出す\n"
        "  --publish URL        各周の値を MQTT ブローカーに送る: mqtt://[USER@]HOST[:PORT]/TOPIC/PREFIX\n"
        "                       (既定のポート 1883) か mqtts://... (TLS; 既定のポート 8883)。\n"
        "                       PREFIX/samples に Influx line protocol, PREFIX/status, PREFIX/channels,\n"
        "                       PREFIX/markers。ブローカーに届かなくても取得は続け、届くまで試し直す\n"
        "  --publish-ca FILE    mqtts:// で信頼する CA 証明書 (既定: システムの証明書)\n"
        "  --publish-password-file FILE  ブローカーのパスワードを FILE の 1 行目から読む\n"
        "                       (既定: 環境変数 MARNOOK_MQTT_PASSWORD; コマンドラインには書かない)\n"
        "  --help               この説明\n"
        "  --version            バージョン\n"
        "\n"
        "Ctrl-C (SIGINT) か SIGTERM で「ストップ」と同じく停止し、それまでのデータを書き出します。\n"
        "\n"
        "終了ステータス:\n"
        "  0  正常終了\n"
        "  2  オプションの誤り (不明なオプション, 値がない, ポートの指定がない)\n"
        "  3  不明な取得データ (--target)\n"
        "  4  数値の誤り (--interval, --count, --flush-ms, --reconnect-timeout, --silence-timeout,\n"
        "     --no-answer-timeout; Excel ブックに入らない --count も)\n"
        "  5  ポートが見つからない・使用中・接続が切れた\n"
        "  6  コントローラーが一度も応答しない (--no-answer-timeout の秒数, 既定 10 秒)\n"
        "  7  出力ファイルに書き込めない (ディスクがいっぱい, ファイルが大きすぎる, クォータ)\n"
        "  8  応答していたコントローラーが --silence-timeout の秒数 (既定 30 秒) 応答しなくなった\n"
        "     (それまでの行は FILE に保存; --read-program では何も保存しない)\n"
        "  9  通信が乱れてコントローラーをリセットする必要がある、または読込み中に求めていない\n"
        "     データが届いた (それまでの行は FILE に保存; --read-program では何も保存しない)\n"
        "  130  プログラムの読込みを Ctrl-C で中断した\n").arg(cMaxTargets);
}

RecorderOptions RecorderOptions::Parse(const QStringList &arguments)
{
    RecorderOptions o;
    // Used with parse() and not process(), which would print the error and end the process itself;
    // here the caller decides.
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // A value name is what makes Qt expect a value after the option. The word itself is never
    // shown, as the help is written by hand in HelpText.
    const auto valued = [](const char *name) { return QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value")); };
    const auto flag = [](const char *name) { return QCommandLineOption(QLatin1String(name)); };
    // An option missing from this list is refused as unknown, whatever the code below does with
    // it.
    parser.addOptions({valued("port"), flag("demo"), valued("target"), valued("address"), valued("interval"),
                       valued("count"), valued("output"), flag("quiet"), flag("verbose"), valued("read-program"), valued("times"),
                       valued("flush-ms"), flag("reconnect"), valued("reconnect-timeout"), valued("silence-timeout"),
                       valued("no-answer-timeout"), valued("profile"), valued("publish"), valued("publish-ca"),
                       valued("publish-password-file"), flag("help"),
                       flag("version")});
    // The parser wants the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("marnook-record")} + arguments))
        return failed(o, cExitUsage, usageError(parser));
    if (!parser.positionalArguments().isEmpty())
        return failed(o, cExitUsage, QStringLiteral("余分な引数です: %1").arg(parser.positionalArguments().first()));
    // Help and version are answered before the port is asked for, so --help works alone. A
    // malformed command line still wins: --help with an unknown option is an error.
    if (parser.isSet(QStringLiteral("help"))) {
        o.mExit = true;
        o.mText = HelpText();
        return o;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        o.mExit = true;
        o.mText = QStringLiteral("marnook-record ") + QCoreApplication::applicationVersion() + u'\n';
        return o;
    }

    // A value option given twice takes the later value, as the parser does.
    const auto last = [&parser](const char *name) { return parser.value(QLatin1String(name)); };
    // An option not given reads as an empty string, so --port "" counts as no port at all.
    o.mPort = last("port");
    o.mDemo = parser.isSet(QStringLiteral("demo"));
    o.mOutput = last("output");
    o.mQuiet = parser.isSet(QStringLiteral("quiet"));
    o.mVerbose = parser.isSet(QStringLiteral("verbose"));
    o.mReadProgram = last("read-program");
    // Remembered separately because the fields cannot tell: mTargets gets a default target even
    // when none was typed.
    const bool targetGiven = parser.isSet(QStringLiteral("target"));
    const bool intervalGiven = parser.isSet(QStringLiteral("interval"));
    const bool countGiven = parser.isSet(QStringLiteral("count"));

    if (o.mDemo && !o.mPort.isEmpty())
        return failed(o, cExitUsage, QStringLiteral("--port と --demo は同時に指定できません"));
    // Past this point exactly one of the simulator and a port is chosen.
    if (!o.mDemo && o.mPort.isEmpty())
        return failed(o, cExitUsage, QStringLiteral("ポートを --port PATH か --demo で指定して下さい"));
    if (!o.mReadProgram.isEmpty() && (targetGiven || intervalGiven || countGiven || !o.mOutput.isEmpty()))
        return failed(o, cExitUsage, QStringLiteral("--read-program は取得のオプションと同時に指定できません"));

    QString problem;
    int status = cExitOk;
    bool profileReconnect = false;
    const QString profileFile = last("profile");
    if (!profileFile.isEmpty()) {
        // The profile brings its own channels and readTargets is skipped, so an --address has to
        // be refused here or it would go unnoticed.
        if (targetGiven || parser.isSet(QStringLiteral("address")))
            return failed(o, cExitUsage, QStringLiteral("--profile と --target は同時に指定できません"));
        const ScopeProfile profile = ScopeProfile::Read(profileFile);
        // Asked before IsValid() so that an unknown target in a profile ends with the same status
        // as an unknown --target.
        if (profile.mUnknownTarget)
            return failed(o, cExitTarget, QStringLiteral("プロファイル %1: %2").arg(profileFile, profile.mError));
        if (!profile.IsValid())
            return failed(o, cExitUsage, QStringLiteral("プロファイルを読めません: %1: %2").arg(profileFile, profile.mError));
        o.mChannels = profile.mChannels;
        o.mTargets = ScopeChannel::Targets(o.mChannels);
        // Milliseconds to microseconds, 500 becoming 500000. An --interval on the command line is
        // read later and so overrides the profile's.
        o.mIntervalMicros = profile.mIntervalMs * 1000.0;
        profileReconnect = profile.mReconnect;
    } else if (!readTargets(parser, o.mTargets, status, problem)) {
        return failed(o, status, problem);
    }

    if (intervalGiven) {
        const QString text = last("interval");
        double ms = 0.0;
        if (!readInterval(text, ms))
            return failed(o, cExitNumber, QStringLiteral("インターバルが正しくありません: \"%1\" (0 以上の ms)").arg(text));
        o.mIntervalMicros = ms * 1000.0;
    }
    if (countGiven) {
        const QString text = last("count");
        bool ok = false;
        // Read as 64 bits so that a number such as 4294967297 is seen to be too large and does not
        // wrap round to 1.
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok || n < 1 || n > cMaxCount)
            return failed(o, cExitNumber, QStringLiteral("回数が正しくありません: \"%1\" (1..2147483647)").arg(text));
        o.mTotal = quint32(n);
    }
    if (parser.isSet(QStringLiteral("flush-ms"))) {
        const QString text = last("flush-ms");
        bool ok = false;
        const qint64 ms = text.trimmed().toLongLong(&ok);
        if (!ok || ms < 0 || ms > cMaxFlushMs)
            return failed(o, cExitNumber, QStringLiteral("書き出しの間隔が正しくありません: \"%1\" (0..%2 ms)").arg(text).arg(cMaxFlushMs));
        o.mFlushMs = int(ms);
    }
    if (parser.isSet(QStringLiteral("times"))) {
        if (last("times") != u"each")
            return failed(o, cExitUsage, QStringLiteral("--times に使える値は each だけです: \"%1\"").arg(last("times")));
        o.mTimesEach = true;
    }
    // A timeout implies reconnecting, and so can the profile; no option turns the profile's choice
    // off again.
    o.mReconnect = parser.isSet(QStringLiteral("reconnect")) || parser.isSet(QStringLiteral("reconnect-timeout")) || profileReconnect;
    if (parser.isSet(QStringLiteral("reconnect-timeout"))) {
        const QString text = last("reconnect-timeout");
        bool ok = false;
        const double seconds = text.trimmed().toDouble(&ok);
        // The finite check matters: "nan" converts without error and is neither below 0 nor above
        // the limit, so the comparisons alone would let it through. 0 is accepted, and the upper
        // end is 86400 seconds, one day.
        if (!ok || !std::isfinite(seconds) || seconds < 0.0 || seconds > cMaxIntervalMs / 1000.0)
            return failed(o, cExitNumber, QStringLiteral("再接続の待ち時間が正しくありません: \"%1\" (0 以上の秒)").arg(text));
        o.mReconnectTimeoutSeconds = seconds;
    }

    if (parser.isSet(QStringLiteral("silence-timeout"))) {
        const QString text = last("silence-timeout");
        bool ok = false;
        const double seconds = text.trimmed().toDouble(&ok);
        // Unlike the reconnect timeout, 0 is refused here.
        if (!ok || !std::isfinite(seconds) || seconds <= 0.0 || seconds > cMaxIntervalMs / 1000.0)
            return failed(o, cExitNumber, QStringLiteral("無応答の待ち時間が正しくありません: \"%1\" (0 より大きい秒)").arg(text));
        o.mSilenceTimeoutSeconds = seconds;
    }
    if (parser.isSet(QStringLiteral("no-answer-timeout"))) {
        const QString text = last("no-answer-timeout");
        bool ok = false;
        const double seconds = text.trimmed().toDouble(&ok);
        // Silence is told after a second; a shorter wait would give up before that.
        if (!ok || !std::isfinite(seconds) || seconds < 1.0 || seconds > cMaxIntervalMs / 1000.0)
            return failed(o, cExitNumber, QStringLiteral("応答を待つ時間が正しくありません: \"%1\" (1 以上の秒)").arg(text));
        o.mNoAnswerTimeoutSeconds = seconds;
    }

    if ((o.mTargets.size() > 1 || !o.mChannels.isEmpty()) && !o.mOutput.isEmpty()) {
        // Only the part after the last dot counts, in any case: "run.1.CSV" passes and a name
        // without a suffix does not. A profile is held to this even with a single channel.
        const QString suffix = QFileInfo(o.mOutput).suffix().toLower();
        if (suffix != u"csv" && suffix != u"xlsx")
            return failed(o, cExitUsage, (o.mChannels.isEmpty() ? QStringLiteral("複数の取得データは .csv か .xlsx にだけ書き出せます: %1")
                                                                : QStringLiteral("プロファイルの取得データは .csv か .xlsx にだけ書き出せます: %1"))
                                             .arg(o.mOutput));
    }
    // Refused now rather than after hours: a workbook's sheet cannot hold the rows asked for.
    if (countGiven && ExportFormat::FromFileName(o.mOutput) == ExportFormat::cWorkbook
        && o.mTotal > ExcelWritterExtension::cWorkbookMaxRows) {
        // By the limit in the help text, 1048575 rows are accepted and 1048576 are not. A run
        // without --count gets no such check, as its length is not known yet.
        return failed(o, cExitNumber,
                      QStringLiteral("回数が多すぎます: %1 (Excel ブックの1シートに入るのは %2 行まで; .csv か .xls に書き出して下さい)")
                          .arg(o.mTotal)
                          .arg(ExcelWritterExtension::cWorkbookMaxRows));
    }
    // Counts the settled targets, so a profile with several channels qualifies as well.
    if (o.mTimesEach && o.mTargets.size() < 2)
        return failed(o, cExitUsage, QStringLiteral("--times each は複数の取得データにだけ使えます"));

    const bool publishGiven = parser.isSet(QStringLiteral("publish"));
    if (!publishGiven && (parser.isSet(QStringLiteral("publish-ca")) || parser.isSet(QStringLiteral("publish-password-file"))))
        return failed(o, cExitUsage, QStringLiteral("--publish-ca と --publish-password-file は --publish と使います"));
    if (publishGiven) {
        if (!o.mReadProgram.isEmpty())
            return failed(o, cExitUsage, QStringLiteral("--read-program は --publish と同時に指定できません"));
        o.mPublish = MqttEndpoint::Make(last("publish"), last("publish-password-file"), last("publish-ca"));
        if (!o.mPublish.IsValid())
            return failed(o, cExitUsage, QStringLiteral("--publish: ") + o.mPublish.mError);
        // Set only after the endpoint proved valid, so mPublishing also tells that mPublish can be
        // used.
        o.mPublishing = true;
    }
    return o;
}
