#pragma once
// What the exchange engines report while they work and how they are stopped. The engines call
// the progress function before each document (the windows show a bar, kestrum-cli a line on its
// terminal) and test the cancel flag after it, so a stop never leaves half a document.

#include "core/LongWork.h"

#include <QString>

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

// The long-work control of the exchange engines: counts and the current file or document name.
using TExchangeControl = TWorkControl<const TExchangeCounts &, const QString &>;

} // namespace kestrum
