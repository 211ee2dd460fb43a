// Takes the pictures of the README and the metainfo from the real program: the demo board is
// chosen, one run is recorded, and the main window is grabbed with each view, then the
// communication settings. Run with the offscreen platform; preferences go to a folder of their own.
// Usage: marnook-screenshots FOLDER

#include "App.h"
#include "DemoBoard.h"
#include "MainFrame.h"
#include "acquisition/ADINControlWindow.h"
#include "acquisition/AcquisitionEngine.h"
#include "settings/PortSettingWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// A sine with noise on it: a line worth looking at and a histogram with a shape.
const QString cTarget = QStringLiteral("AD 6");
const QString cInterval = QStringLiteral("10");
const QString cCount = QStringLiteral("300");

bool shoot(QWidget &widget, const QDir &folder, const QString &name)
{
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    if (widget.grab().save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication application(argc, argv);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    DemoBoard demo;
    App app;
    app.UseDemoBoard(&demo);
    int status = 0;

    QTimer start;
    start.setInterval(10);
    QObject::connect(&start, &QTimer::timeout, &app, [&] {
        if (!app.MainWindow() || !app.MainWindow()->isVisible())
            return;
        start.stop();
        ADINControlWindow *window = app.AcquisitionWindow();
        window->TargetPM->setCurrentText(cTarget);
        window->EditField1->setText(cInterval);
        window->EditField3->setText(cCount);
        window->AcquisitionPB->click();
    });
    start.start();

    QTimer done;
    done.setInterval(50);
    QObject::connect(&done, &QTimer::timeout, &app, [&] {
        ADINControlWindow *window = app.AcquisitionWindow();
        if (!window || window->engine().IsRunning() || window->engine().mData.UBound() <= 0)
            return;
        done.stop();
        MainFrame &frame = *app.MainWindow();
        auto *views = window->findChild<QComboBox *>(QStringLiteral("GraphTypePM"));
        if (!views) {
            std::fprintf(stderr, "the window has no view chooser\n");
            status = 1;
        }
        const QStringList names = {QStringLiteral("main-graph.png"), QStringLiteral("main-histogram.png"),
                                   QStringLiteral("main-list.png")};
        for (int i = 0; views && i < names.size() && status == 0; ++i) {
            views->setCurrentIndex(i);
            if (!shoot(frame, folder, names.at(i)))
                status = 1;
        }
        PortSettingWindow settings(&frame);
        settings.show();
        if (status == 0 && !shoot(settings, folder, QStringLiteral("settings.png")))
            status = 1;
        settings.hide();
        frame.close();
    });
    done.start();

    // A run that never ends would leave the script waiting for ever.
    QTimer::singleShot(120000, &app, [&] {
        std::fprintf(stderr, "the demo run did not end\n");
        status = 1;
        QCoreApplication::exit(1);
    });
    const int exitCode = app.Exec();
    return status != 0 ? status : exitCode;
}
