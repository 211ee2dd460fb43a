#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

// How far a long piece of file work has come, and whether the person has given up waiting for it.
// The work reports from its own thread; the window reads it and cancels from the GUI thread.
class WorkProgress
{
public:
    // The reason a work that was cancelled ends with: what it made is thrown away.
    static QString CancelledText() { return QStringLiteral("中止しました。"); }

    // done of total steps; total 0 when the step has no measure (a workbook being packed). False
    // once the work is to stop: it then ends at once and leaves nothing behind.
    bool Step(qint64 done, qint64 total)
    {
        mDone.store(done, std::memory_order_relaxed);
        mTotal.store(total, std::memory_order_relaxed);
        return !IsCancelled();
    }
    void Cancel() { mCancelled.store(true); }
    bool IsCancelled() const { return mCancelled.load(); }
    qint64 Done() const { return mDone.load(std::memory_order_relaxed); }
    qint64 Total() const { return mTotal.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> mDone{0};
    std::atomic<qint64> mTotal{0};
    std::atomic<bool> mCancelled{false};
};
