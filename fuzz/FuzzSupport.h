#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

// A promise of the code that an input broke: the run stops, and the fuzzer keeps the input.
inline void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// A folder for what a target writes to files, removed when the run ends: in memory where the
// system offers it (every input costs a write, and often a sync), on disk otherwise.
inline const QTemporaryDir &scratchFolder()
{
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto inMemory = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/marnook-fuzz-XXXXXX"));
        return inMemory->isValid() ? std::move(inMemory) : std::make_unique<QTemporaryDir>();
    }();
    return *folder;
}
