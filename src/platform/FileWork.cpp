#include "FileWork.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// How often the dialog follows the work: often enough to look smooth.
constexpr int cFollowMs = 50;
constexpr int cSteps = 1000;

// Stays up until the work has ended, also after Cancel: the work may take a moment to stop, and
// until then the windows take no input.
class WorkDialog final : public QProgressDialog
{
public:
    WorkDialog(const QString &label, QWidget *parent) : QProgressDialog(label, QStringLiteral("キャンセル"), 0, 0, parent)
    {
        // QProgressDialog hides itself on Cancel.
        disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    }
    void reject() override { Q_EMIT canceled(); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        Q_EMIT canceled();
    }
};

void Follow(QProgressDialog &dialog, const WorkProgress &progress)
{
    const qint64 total = progress.Total();
    if (total <= 0) {
        // No measure: the bar shows that something is going on.
        dialog.setRange(0, 0);
        return;
    }
    dialog.setRange(0, cSteps);
    dialog.setValue(int(std::clamp<qint64>(progress.Done() * cSteps / total, 0, cSteps)));
}

}

namespace FileWork {

void Wait(QWidget *parent, const QString &label, WorkProgress &progress, const std::function<void()> &body)
{
    QEventLoop loop;
    bool ended = false;
    std::unique_ptr<QThread> thread(QThread::create(body));
    // Told in this thread's event loop, after the work has returned.
    QObject::connect(thread.get(), &QThread::finished, &loop, [&] {
        ended = true;
        loop.quit();
    });
    thread->start();

    // Short work ends before anything is shown; the person's clicks and keys wait meanwhile.
    QTimer::singleShot(cShowAfterMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!ended) {
        WorkDialog dialog(label, parent);
        dialog.setObjectName(QStringLiteral("FileWorkProgress"));
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setWindowTitle(QStringLiteral("Marnook"));
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(0);
        QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] {
            progress.Cancel();
            dialog.setLabelText(QStringLiteral("中止しています..."));
            if (auto *cancel = dialog.findChild<QPushButton *>())
                cancel->setEnabled(false);
        });
        QTimer follow;
        follow.setInterval(cFollowMs);
        QObject::connect(&follow, &QTimer::timeout, &dialog, [&] { Follow(dialog, progress); });
        Follow(dialog, progress);
        dialog.show();
        follow.start();
        if (!ended)
            loop.exec();
        follow.stop();
    }
    thread->wait();
}

}
