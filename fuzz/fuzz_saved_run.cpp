// Whatever a file to be opened holds: the reader gives a run or a reason, never crashes, and a
// run it gives is one that could have been exported (numbered samples with finite times).

#include "FuzzSupport.h"
#include "results/SavedRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>

#include <cmath>
#include <cstdint>

namespace {

QString gFile;

}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("marnook.*=false"));
    // The reader opens a file by its name.
    gFile = scratchFolder().filePath(QStringLiteral("AD 3 001.xls"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(gFile);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input");
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const SavedRun run = SavedRun::Read(gFile);
    if (!run.IsValid())
        return 0;
    for (qint64 i = 1; i <= run.mData.UBound(); ++i)
        require(std::isfinite(run.mData[i].mTime), "a time that is no number");
    require(run.mMaxValue == 1 || run.mMaxValue == 255, "a full scale of neither kind");
    return 0;
}
