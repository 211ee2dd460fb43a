#include "App.h"
#include "DemoBoard.h"

#include <QApplication>
#include <QCommandLineParser>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QCommandLineParser arguments;
    arguments.addHelpOption();
    arguments.addOption(QCommandLineOption(QStringLiteral("demo"),
                                           QStringLiteral("内蔵のシミュレーターをポート \"%1\" として使えるようにします。")
                                               .arg(DemoBoard::PortName())));
    arguments.process(application);

    // The board must be listed before the link makes its port control.
    std::unique_ptr<DemoBoard> demo;
    if (arguments.isSet(QStringLiteral("demo")))
        demo = std::make_unique<DemoBoard>();

    App app;
    app.UseDemoBoard(demo.get());
    return app.Exec();
}
