#pragma once

#include "WorkProgress.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

// File work that can take long (writing or reading a large file) runs on a thread of its own, so
// that the window goes on drawing and a run goes on taking samples. Past cShowAfterMs a modal
// progress dialog with Cancel comes up; until then the person's input waits. So nothing the person
// does can change what the work reads. The work touches no widget; what it reads must not change
// while it runs.
namespace FileWork {

constexpr int cShowAfterMs = 300;

// Runs body on another thread and returns once it has ended. label says what is being done;
// Cancel asks the work to stop through progress.
void Wait(QWidget *parent, const QString &label, WorkProgress &progress, const std::function<void()> &body);

// Runs work() as Wait does and returns its result.
template<typename Work>
auto Run(QWidget *parent, const QString &label, WorkProgress &progress, Work work)
{
    std::optional<decltype(work())> result;
    Wait(parent, label, progress, [&] { result.emplace(work()); });
    return std::move(*result);
}

}
