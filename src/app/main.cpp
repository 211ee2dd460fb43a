#include "App.h"
#include "JapaneseTexts.h"
#include "DemoBoard.h"
#include "ScopeCommands.h"

#include <QApplication>
#include <QCommandLineParser>

#include <memory>

namespace {

void describeOptions(QCommandLineParser &arguments)
{
    arguments.setApplicationDescription(QStringLiteral("MR-C3024 コントローラーの値を取得して表示します。"));
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addOption(QCommandLineOption(QStringLiteral("demo"),
                                           QStringLiteral("内蔵のシミュレーターをポート \"%1\" として使えるようにします。")
                                               .arg(DemoBoard::PortName())));
    ScopeCommands::Describe(arguments);
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("marnook"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MARNOOK_VERSION));
}

}

int main(int argc, char *argv[])
{
    JapaneseTexts::PrepareProcess();
    // Help and version need no display: they are answered before the GUI's application object,
    // which aborts without one. Qt's own options (-platform, -style) are left to that object.
    {
        QCoreApplication probe(argc, argv);
        nameApplication();
        // The help speaks the program's language too.
        const JapaneseTexts texts;
        QCommandLineParser arguments;
        describeOptions(arguments);
        arguments.parse(QCoreApplication::arguments());
        if (arguments.isSet(QStringLiteral("help")) || arguments.isSet(QStringLiteral("help-all")))
            arguments.showHelp(0);
        if (arguments.isSet(QStringLiteral("version")))
            arguments.showVersion();
    }

    QApplication application(argc, argv);
    nameApplication();
    // Lets the desktop match the windows with the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MARNOOK_APP_ID));
    QCommandLineParser arguments;
    describeOptions(arguments);
    arguments.process(application);

    // The board must be listed before the link makes its port control.
    std::unique_ptr<DemoBoard> demo;
    if (arguments.isSet(QStringLiteral("demo")))
        demo = std::make_unique<DemoBoard>();

    App app;
    app.UseDemoBoard(demo.get());
    ScopeCommands scope(app, ScopeCommands::Read(arguments));
    return app.Exec();
}
