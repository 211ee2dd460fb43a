#pragma once

#include <QTranslator>

// The program speaks Japanese whatever the system's language, and so do Qt's own texts: the file
// dialogs, the standard buttons, the command line's help. Qt's Japanese catalogue lacks a few of
// the texts the program shows ("Folder", "%1 bytes", the help option's line); they are filled in
// here. Installed for as long as it lives.
class JapaneseTexts
{
public:
    JapaneseTexts();
    ~JapaneseTexts();
    JapaneseTexts(const JapaneseTexts &) = delete;
    JapaneseTexts &operator=(const JapaneseTexts &) = delete;

    // Qt's catalogue was found (it comes with qt6-translations-l10n).
    bool HasQtCatalogue() const { return mHasQt; }

    // Before the application object: the system's locale, which Qt's file dialogs read for their
    // sizes ("10 バイト"), speaks Japanese too; numbers and dates keep the system's own ways.
    static void PrepareProcess();

private:
    class FillIn final : public QTranslator
    {
    public:
        QString translate(const char *context, const char *sourceText, const char *disambiguation,
                          int n) const override;
        bool isEmpty() const override { return false; }
    };

    QTranslator mQt;
    FillIn mFillIn;
    bool mHasQt = false;
};

// One font family that has both the Latin and the Japanese letters, so that numbers after a
// Japanese name are drawn in the same face and size: set as the application's font when the
// system has one.
void UseJapaneseFont();
