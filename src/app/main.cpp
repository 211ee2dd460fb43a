#include "App.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QCommandLineParser arguments;
    // Reserved for running against the built-in board; accepted, not acted on yet.
    arguments.addOption(QCommandLineOption(QStringLiteral("demo")));
    arguments.process(application);

    App app;
    return app.Exec();
}
