/*
 * Reads a grid between its points: ipx 200 lies 72/128 of the way from grid[1] to grid[2].
 */
#include "settings/grid_interpolation.h"

#include <algorithm>

namespace sondeck {

double gridValueAtIpx(const Grid65& grid, int ipx)
{
    ipx = std::clamp(ipx, 0, kIpxMax);
    const int i = ipx / kIpxStep;
    const int r = ipx % kIpxStep;
    // At 8192 there is no grid[i + 1] to read.
    if (i >= kGridPoints - 1)
        return grid[kGridPoints - 1];
    return grid[i] + (grid[i + 1] - grid[i]) / kIpxStep * r;
}

}  // namespace sondeck
