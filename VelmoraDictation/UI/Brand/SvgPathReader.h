#pragma once

#include <QPainterPath>
#include <QString>
#include <vector>

namespace vrell::SvgPathReader {

struct Command {
    QChar letter;
    std::vector<double> numbers;

    bool operator==(const Command &) const = default;
};

// Splits path data into commands and their numbers. Exponents are not
// supported: their letter starts a command.
std::vector<Command> commands(const QString &pathData);

// Reads moves, lines, elliptical arcs and closes; reading stops at any other
// command (curves included) with the outline read so far.
QPainterPath path(const QString &pathData);

} // namespace vrell::SvgPathReader
