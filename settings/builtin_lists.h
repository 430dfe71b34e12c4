#pragma once
// The five built-in 65-point conversion lists, one value per Ipx grid point
// 0, 128, 256, ... 8192 (entry i belongs to Ipx 128 * i).
#include <QString>

#include <array>

namespace sondeck {

inline constexpr int kGridPoints = 65;
using Grid65 = std::array<double, kGridPoints>;

// The lists as they are written in the files ("|"-separated).
QString builtinLambdaListText();  // L_List: lambda
QString builtinOxygenListText();  // %_List: oxygen per cent, negative when rich
QString builtinSvoutListText();   // SVout_List: output volts of the SVout displays
QString builtinLsm11ListText();   // LSM11_List: simulated narrowband LSM-11 volts

const Grid65& builtinUserGrid();    // User_List: the Ipx points themselves
const Grid65& builtinLambdaGrid();
const Grid65& builtinOxygenGrid();
const Grid65& builtinSvoutGrid();
const Grid65& builtinLsm11Grid();

// Fields 0 to 64 of `list` as numbers; a missing or empty field gives 0.
Grid65 gridFromList(const QString& list);
// True when `list` has 65 fields that are all complete decimal numbers, so
// that it can stand in for a built-in grid.
bool isCompleteGrid(const QString& list);

}  // namespace sondeck
