// Takes the pictures of the README and the metainfo from the real program: the demo board is
// chosen, one run is recorded, and the main window is grabbed with each view, then the
// communication settings, then the scope with three channels, both cursors and a marker. Run with the offscreen platform; preferences go to a folder of their own.
// Beside the pictures goes pictures.txt, each window's outline as it was taken, which the test
// command compares with the checked-in one to tell when the pictures are out of date.
// Usage: marnook-screenshots FOLDER

#include "App.h"
#include "JapaneseTexts.h"
#include "DemoBoard.h"
#include "MainFrame.h"
#include "ScopeCommands.h"
#include "WindowOutline.h"
#include "acquisition/ADINControlWindow.h"
#include "acquisition/AcquisitionRun.h"
#include "acquisition/AcquisitionSettings.h"
#include "scope/ScopeWindow.h"
#include "scope/ScopePlot.h"
#include "settings/PortSettingWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// A sine with noise on it: a line worth looking at and a histogram with a shape.
const QString cTarget = QStringLiteral("AD 6");
const QString cInterval = QStringLiteral("10");
const QString cCount = QStringLiteral("300");

// A slow sine as volts, the square wave and the gyro-like signal.
QList<ScopeChannel> scopeChannels()
{
    QList<ScopeChannel> channels;
    for (const QString &name : {QStringLiteral("AD 0"), QStringLiteral("AD 3"), QStringLiteral("SRAM 0x0530")}) {
        AcquisitionTarget target;
        AcquisitionSettings::TargetOfName(name, QString(), target);
        channels << ScopeChannel::OfTarget(target, int(channels.size()));
    }
    channels[0].mName = QStringLiteral("電源電圧");
    channels[0].mScale = 0.0196;
    channels[0].mUnit = QStringLiteral("V");
    channels[1].mName = QStringLiteral("スイッチ");
    channels[2].mName = QStringLiteral("ジャイロ");
    return channels;
}

// The pictures' run is not kept: the scope's question before it goes is answered yes, and the
// other prompts still reach the program's dialogs.
class LetRunGo final : public UserPrompts
{
public:
    explicit LetRunGo(UserPrompts &others) : mOthers(others) {}
    void beep() override { mOthers.beep(); }
    int msgDlg(const MsgDlgRequest &) override { return 1; }
    void showPortSettings() override { mOthers.showPortSettings(); }
    void messageBox(const QString &text) override { mOthers.messageBox(text); }

private:
    UserPrompts &mOthers;
};

// The outlines of the pictures taken so far, in their order.
QString gOutlines;

bool shoot(QWidget &widget, const QDir &folder, const QString &name)
{
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    gOutlines += QStringLiteral("== ") + name + QLatin1Char('\n') + WindowOutline::Of(widget);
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
    JapaneseTexts::PrepareProcess();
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

    // As the program makes its menus, so that the pictures show the scope's menu item too.
    ScopeCommands commands(app, ScopeCommands::Options{});
    ScopeWindow *scope = nullptr;
    QTimer scopeDone;
    scopeDone.setInterval(50);
    QTimer done;
    done.setInterval(50);
    QObject::connect(&done, &QTimer::timeout, &app, [&] {
        ADINControlWindow *window = app.AcquisitionWindow();
        if (!window || window->run().IsRunning() || window->run().mData.UBound() <= 0)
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
        if (status != 0) {
            frame.close();
            return;
        }
        scope = &commands.OpenScope();
        scope->SetChannels(scopeChannels());
        scope->IntervalEF->setText(QStringLiteral("20"));
        scope->CountEF->setText(QStringLiteral("400"));
        scope->resize(1200, 560);
        scope->AcquisitionPB_Action();
        scopeDone.start();
    });
    done.start();

    // The scope's run: once it has ended, two cursors around a step of the square wave and a
    // marker on it.
    QObject::connect(&scopeDone, &QTimer::timeout, &app, [&] {
        if (scope->Acquisition().IsRunning())
            return;
        scopeDone.stop();
        ScopePlot &plot = *scope->Plot();
        plot.FitAll();
        const double end = scope->Run().LastTime();
        plot.SetCursors(end * 0.30, end * 0.62);
        plot.SetMouseTime(end * 0.5);
        scope->SetNoteDialog([](QWidget *, QString &note) {
            note = QStringLiteral("ここで転倒");
            return true;
        });
        scope->DropMarker();
        scope->RangePM->setCurrentIndex(1);
        if (!shoot(*scope, folder, QStringLiteral("scope.png")))
            status = 1;
        static LetRunGo letGo(Module1::Prompts());
        Module1::SetPrompts(&letGo);
        scope->close();
        app.MainWindow()->close();
    });

    // A run that never ends would leave the script waiting for ever.
    QTimer::singleShot(120000, &app, [&] {
        std::fprintf(stderr, "the demo run did not end\n");
        status = 1;
        QCoreApplication::exit(1);
    });
    const int exitCode = app.Exec();
    if (status == 0 && exitCode == 0) {
        QSaveFile outlines(folder.filePath(QStringLiteral("pictures.txt")));
        if (!outlines.open(QIODevice::WriteOnly) || outlines.write(gOutlines.toUtf8()) < 0 || !outlines.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(outlines.fileName()));
            return 1;
        }
    }
    return status != 0 ? status : exitCode;
}
