/*
 * Holds the built-in conversion lists as text and hands them out as grids of 65 numbers. Each text
 * is parsed by gridFromList, the same function that serves any other list, on the first call of
 * its grid function. A caller with a list of its own can test it with isCompleteGrid before
 * relying on the parsed numbers.
 */
#include "settings/builtin_lists.h"

#include "settings/text_lists.h"

namespace sondeck {

namespace {

Grid65 makeUserGrid()
{
    // The last entry, 64, is 128 * 64 = 8192.
    Grid65 grid{};
    for (int i = 0; i < kGridPoints; ++i)
        grid[static_cast<size_t>(i)] = 128.0 * i;
    return grid;
}

}  // namespace

QString builtinLambdaListText()
{
    // Eight values to a row, so the fifth row starts at entry 32: Ipx 128 * 32 = 4096 gives
    // 1.008413. The position is the only link to the Ipx point, so a value added or dropped shifts
    // all that follow.
    return QStringLiteral(
        "0.637260|0.644350|0.651599|0.658967|0.666560|0.674278|0.682171|0.690291|"
        "0.698587|0.707084|0.715804|0.724773|0.733982|0.743407|0.753142|0.763133|"
        "0.773442|0.784091|0.795053|0.806308|0.818047|0.830142|0.842713|0.855712|"
        "0.869155|0.883143|0.897723|0.912873|0.928698|0.945157|0.963660|0.983541|"
        "1.008413|1.038290|1.077120|1.120410|1.166960|1.216790|1.270560|1.329230|"
        "1.391910|1.460870|1.536030|1.618480|1.709130|1.809130|1.906633|2.028121|"
        "2.164944|2.319458|2.496367|2.699961|2.936709|3.216218|3.550861|3.958279|"
        "4.465434|5.113178|5.973027|7.167900|8.923231|11.79065|17.28064|32.07105|"
        "207.0");
}

QString builtinOxygenListText()
{
    // The sign changes between entry 31 (Ipx 3968, -0.3282) and entry 32 (Ipx 4096, 0.1697).
    return QStringLiteral(
        "-10.7744|-10.4589|-10.1428|-9.8279|-9.5101|-9.1936|-8.8768|-8.5576|"
        "-8.2384|-7.9188|-7.5978|-7.2750|-6.9510|-6.6269|-6.3002|-5.9728|"
        "-5.6430|-5.3107|-4.9772|-4.6433|-4.3042|-3.9643|-3.6203|-3.2745|"
        "-2.9267|-2.5757|-2.2204|-1.8623|-1.4998|-1.1349|-0.7386|-0.3282|"
        "0.1697|0.7584|1.4155|2.1233|2.8255|3.5229|4.2177|4.9083|"
        "5.5959|6.2796|6.9580|7.6344|8.3047|8.9722|9.6359|10.2944|"
        "10.9503|11.6007|12.2492|12.8930|13.5320|14.1679|14.8001|15.4280|"
        "16.0520|16.6714|17.2885|17.9026|18.5088|19.1131|19.7128|20.3090|"
        "20.9000");
}

QString builtinSvoutListText()
{
    return QStringLiteral(
        "1.1615|1.1967|1.2329|1.2697|1.3076|1.3460|1.3849|1.4246|"
        "1.4646|1.5051|1.5460|1.5872|1.6288|1.6705|1.7125|1.7546|"
        "1.7969|1.8394|1.8819|1.9243|1.9672|2.0100|2.0531|2.0963|"
        "2.1395|2.1829|2.2268|2.2709|2.3155|2.3605|2.4096|2.4607|"
        "2.5130|2.5331|2.6050|2.6636|2.7121|2.7551|2.7965|2.8389|"
        "2.8826|2.9294|2.9786|3.0300|3.0825|3.1352|3.1812|3.2313|"
        "3.2790|3.3234|3.3640|3.4004|3.4326|3.4609|3.4859|3.5084|"
        "3.5299|3.5519|3.5766|3.6064|3.6438|3.70|3.76|3.84|"
        "4.0");
}

QString builtinLsm11ListText()
{
    // Unlike the other lists this one falls as Ipx rises, with its steepest step from 0.606 at
    // entry 31 to 0.231 at entry 32.
    return QStringLiteral(
        "0.880|0.879|0.879|0.878|0.878|0.877|0.877|0.877|"
        "0.875|0.875|0.874|0.874|0.873|0.873|0.873|0.872|"
        "0.872|0.871|0.871|0.869|0.852|0.841|0.832|0.818|"
        "0.805|0.792|0.779|0.763|0.741|0.718|0.683|0.606|"
        "0.231|0.171|0.107|0.063|0.050|0.038|0.033|0.031|"
        "0.031|0.029|0.029|0.029|0.029|0.029|0.029|0.029|"
        "0.029|0.029|0.029|0.029|0.029|0.028|0.028|0.028|"
        "0.027|0.027|0.026|0.024|0.022|0.020|0.017|0.013|"
        "0.010");
}

const Grid65& builtinUserGrid()
{
    // Built once, on the first call, and kept to the end of the program, so the returned reference
    // stays valid.
    static const Grid65 grid = makeUserGrid();
    return grid;
}

const Grid65& builtinLambdaGrid()
{
    static const Grid65 grid = gridFromList(builtinLambdaListText());
    return grid;
}

const Grid65& builtinOxygenGrid()
{
    static const Grid65 grid = gridFromList(builtinOxygenListText());
    return grid;
}

const Grid65& builtinSvoutGrid()
{
    static const Grid65 grid = gridFromList(builtinSvoutListText());
    return grid;
}

const Grid65& builtinLsm11Grid()
{
    static const Grid65 grid = gridFromList(builtinLsm11ListText());
    return grid;
}

Grid65 gridFromList(const QString& list)
{
    Grid65 grid{};
    for (int i = 0; i < kGridPoints; ++i)
        grid[static_cast<size_t>(i)] = listNumber(list, i);
    return grid;
}

// gridFromList cannot tell a missing field from a real 0, so this test is the one that finds gaps.
// Fields after the 65th are not looked at.
bool isCompleteGrid(const QString& list)
{
    for (int i = 0; i < kGridPoints; ++i) {
        bool ok = false;
        listField(list, i).trimmed().toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace sondeck
