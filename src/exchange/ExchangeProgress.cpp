/*
 * Computes the bar's rounded percentage; 1 of 8 gives 12.5, which lround turns into 13.
 */
#include "exchange/ExchangeProgress.h"

#include <cmath>

namespace kestrum {

int progressPercent(int done, int total)
{
    if (total <= 0)
        return 0;
    return int(std::lround(double(done) * 100.0 / double(total)));
}

} // namespace kestrum
