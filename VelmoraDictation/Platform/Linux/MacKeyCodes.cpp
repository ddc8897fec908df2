/*
 * Translates key codes both ways between macOS virtual keys and X11, going through Linux evdev
 * codes. One hand-written table holds the pairs; the reverse table is derived from it on first
 * use, so a key added there works in both directions. Neither table changes once built, and a code
 * without an entry gives an empty optional.
 */
#include "MacKeyCodes.h"

#include <QHash>

namespace vrell::MacKeyCodes {

namespace {

// X11 numbers a key 8 above its evdev code. The sum must fit in a quint8, so no evdev code in the
// table may exceed 247.
constexpr quint8 evdevOffset = 8;

// macOS virtual key code → Linux evdev key code.
const QHash<quint16, quint8> &macToEvdev()
{
    static const QHash<quint16, quint8> table{
        {0, 30},    {1, 31},    {2, 32},    {3, 33},    {4, 35},    {5, 34},    {6, 44},    {7, 45},   {8, 46},
        {9, 47},    {10, 86},   {11, 48},   {12, 16},   {13, 17},   {14, 18},   {15, 19},   {16, 21},  {17, 20},
        {18, 2},    {19, 3},    {20, 4},    {21, 5},    {22, 7},    {23, 6},    {24, 13},   {25, 10},  {26, 8},
        {27, 12},   {28, 9},    {29, 11},   {30, 27},   {31, 24},   {32, 22},   {33, 26},   {34, 23},  {35, 25},
        {36, 28},   {37, 38},   {38, 36},   {39, 40},   {40, 37},   {41, 39},   {42, 43},   {43, 51},  {44, 53},
        {45, 49},   {46, 50},   {47, 52},   {48, 15},   {49, 57},   {50, 41},   {51, 14},   {53, 1},   {54, 126},
        {55, 125},  {56, 42},   {57, 58},   {58, 56},   {59, 29},   {60, 54},   {61, 100},  {62, 97},  {64, 187},
        {65, 83},   {67, 55},   {69, 78},   {71, 69},   {72, 115},  {73, 114},  {74, 113},  {75, 98},  {76, 96},
        {78, 74},   {79, 188},  {80, 189},  {81, 117},  {82, 82},   {83, 79},   {84, 80},   {85, 81},  {86, 75},
        {87, 76},   {88, 77},   {89, 71},   {90, 190},  {91, 72},   {92, 73},   {96, 63},   {97, 64},  {98, 65},
        {99, 61},   {100, 66},  {101, 67},  {103, 87},  {105, 183}, {106, 186}, {107, 184}, {109, 68}, {111, 88},
        {113, 185}, {114, 110}, {115, 102}, {116, 104}, {117, 111}, {118, 62},  {119, 107}, {120, 60}, {121, 109},
        {122, 59},  {123, 105}, {124, 106}, {125, 108}, {126, 103},
    };
    return table;
}

const QHash<quint8, quint16> &x11ToMac()
{
    static const QHash<quint8, quint16> table = [] {
        // Each evdev code may appear only once in the table: for a repeated one, QHash's
        // unspecified iteration order would decide which macOS key remains.
        QHash<quint8, quint16> reverse;
        for (auto entry = macToEvdev().constBegin(); entry != macToEvdev().constEnd(); ++entry)
            reverse.insert(quint8(entry.value() + evdevOffset), entry.key());
        return reverse;
    }();
    return table;
}

} // namespace

// macOS key 0 is evdev 30, so it gives 30 + 8 = 38.
std::optional<quint8> toX11(quint16 macKeyCode)
{
    const auto entry = macToEvdev().constFind(macKeyCode);
    if (entry == macToEvdev().constEnd())
        return std::nullopt;
    return quint8(*entry + evdevOffset);
}

// Test the result for presence, not for zero: 38 gives macOS key 0, a real key.
std::optional<quint16> fromX11(quint8 x11KeyCode)
{
    const auto entry = x11ToMac().constFind(x11KeyCode);
    if (entry == x11ToMac().constEnd())
        return std::nullopt;
    return *entry;
}

} // namespace vrell::MacKeyCodes
