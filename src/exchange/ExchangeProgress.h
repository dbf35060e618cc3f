#pragma once
// What the exchange engines report while they work and how they are stopped. The engines call
// the progress function after each document (the windows show a bar, kestrum-cli a line on its
// terminal) and test the cancel flag between documents, so a stop never leaves half a document.

#include <QString>
#include <atomic>
#include <functional>

namespace kestrum {

// Done and total counts of folders and documents; only the document numbers are shown.
struct TExchangeCounts
{
    int foldersDone = 0;
    int docsDone = 0;
    int foldersTotal = 0;
    int docsTotal = 0;
    bool cancelled = false;   // the cancel flag stopped the engine before the end
};

// The bar position: done x 100 / total rounded to the nearest whole number; 0 without a total.
int progressPercent(int done, int total);

struct TExchangeControl
{
    std::function<void(const TExchangeCounts &counts, const QString &message)> progress;
    const std::atomic<bool> *cancel = nullptr;

    void show(const TExchangeCounts &counts, const QString &message) const
    {
        if (progress)
            progress(counts, message);
    }
    bool cancelRequested() const { return cancel && cancel->load(); }
};

} // namespace kestrum
