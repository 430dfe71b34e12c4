#pragma once
// Values of a 65-point grid between its points. The controller's pump-current
// reading, the Ipx index, runs from 0 to 8192 and grid point i belongs to Ipx
// 128 * i, so a value between two points is read off the straight line
// between them. These are also the lambda and oxygen conversions of the
// serial data frames, so they take the grids (normally `L_List` and
// `%_List`) as arguments and need no table model.
#include "settings/builtin_lists.h"

namespace sondeck {

inline constexpr int kIpxStep = 128;                         // Ipx units per grid point
inline constexpr int kIpxMax = kIpxStep * (kGridPoints - 1);  // 8192, the last grid point

// Value of `grid` at `ipx`: ipx is clamped to 0..8192, then
// G[i] + (G[i+1] - G[i]) / 128 * r with i = ipx / 128, r = ipx % 128;
// 8192 gives G[64].
double gridValueAtIpx(const Grid65& grid, int ipx);

// Lambda at `ipx` by the lambda grid, per cent oxygen by the oxygen grid.
inline double lambdaAtIpx(const Grid65& lambdaGrid, int ipx) { return gridValueAtIpx(lambdaGrid, ipx); }
inline double oxygenAtIpx(const Grid65& oxygenGrid, int ipx) { return gridValueAtIpx(oxygenGrid, ipx); }

}  // namespace sondeck
