/*
 * Puts Qt's own texts into Japanese and picks a font that can draw them. Two translators work
 * together: Qt's catalogue, if it is found, and a small table that is asked before it. The object
 * must live as long as the texts are needed, since its destructor removes both.
 */
#include "JapaneseTexts.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>

#include <cstring>

Q_LOGGING_CATEGORY(lcTexts, "marnook.texts")

namespace {

// One table entry; context and source together are the key, as the same source can stand under
// several contexts.
struct Text
{
    const char *mContext;
    const char *mSource;
    const char *mJapanese;
};

// What Qt's Japanese catalogue leaves in English where the program shows it.
constexpr Text cFilledIn[] = {
    {"QCommandLineParser", "Displays help on commandline options.", "コマンドラインのオプションを表示します。"},
    {"QCommandLineParser", "Displays help, including generic Qt options.", "Qt 共通のオプションも含めて表示します。"},
    {"QCommandLineParser", "Displays help including Qt specific options.", "Qt 共通のオプションも含めて表示します。"},
    {"QAbstractFileIconProvider", "Folder", "フォルダ"},
    {"QAbstractFileIconProvider", "File Folder", "ファイルフォルダ"},
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QAbstractFileIconProvider", "File", "ファイル"},
    {"QAbstractFileIconProvider", "%1 File", "%1 ファイル"},
    {"QFileSystemModel", "Folder", "フォルダ"},
    {"QFileSystemModel", "File Folder", "ファイルフォルダ"},
    {"QLocale", "%1 bytes", "%1 バイト"},
};

// Families that carry both scripts, the one the setup installs first.
const char *const cFamilies[] = {"VL PGothic", "VL Gothic", "Noto Sans CJK JP", "IPAPGothic", "IPAGothic",
                                 "TakaoPGothic"};

}

// Changes the environment of this process and of children started later; it works only on what
// reads LC_MESSAGES after the call.
void JapaneseTexts::PrepareProcess()
{
    qputenv("LC_MESSAGES", "ja_JP.UTF-8");
}

JapaneseTexts::JapaneseTexts()
{
    // The name is built from the parts and the locale, for example qtbase_ja.qm, in Qt's
    // translations directory.
    mHasQt = mQt.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (mHasQt)
        QCoreApplication::installTranslator(&mQt);
    else
        qCWarning(lcTexts) << "Qt's Japanese texts not found in" << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Asked first: the translator installed last is.
    QCoreApplication::installTranslator(&mFillIn);
}

JapaneseTexts::~JapaneseTexts()
{
    QCoreApplication::removeTranslator(&mFillIn);
    // Only a catalogue that was loaded has been installed.
    if (mHasQt)
        QCoreApplication::removeTranslator(&mQt);
}

// Looks for an exact match of both strings. "Folder" under QFileSystemModel is found, but under a
// context not in the table it is not. A %1 is returned as it stands, for the caller to fill.
QString JapaneseTexts::FillIn::translate(const char *context, const char *sourceText, const char *, int) const
{
    if (!context || !sourceText)
        return {};
    for (const Text &text : cFilledIn) {
        if (std::strcmp(context, text.mContext) == 0 && std::strcmp(sourceText, text.mSource) == 0)
            return QString::fromUtf8(text.mJapanese);
    }
    // A null string makes Qt go on to the next translator, here its own catalogue.
    return {};
}

// Takes the first family in the order of cFamilies that the system has, not the first the system
// lists. Needs the application object to exist.
void UseJapaneseFont()
{
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    for (const char *family : cFamilies) {
        if (families.contains(QString::fromUtf8(family))) {
            // Starts from the present font, so that size and weight stay and only the family
            // changes.
            QFont font = QApplication::font();
            font.setFamilies({QString::fromUtf8(family)});
            QApplication::setFont(font);
            return;
        }
    }
    qCInfo(lcTexts) << "no font family with Japanese letters found; the system's fallback draws them";
}
