/*
 * Turns SVG path data into a painter path in two steps. commands() cuts the text into letters with
 * their numbers, and path() walks these, keeping the current point that relative commands start
 * from. Arcs are flattened into short straight lines by addArc().
 */
#include "SvgPathReader.h"

#include <QTransform>
#include <cmath>
#include <numbers>

namespace vrell::SvgPathReader {

std::vector<Command> commands(const QString &pathData)
{
    std::vector<Command> result;
    QString pending;
    // Files the digits gathered so far under the latest command. Text that is no number, and
    // numbers before the first letter, are dropped.
    const auto endNumber = [&] {
        if (pending.isEmpty())
            return;
        bool ok = false;
        const double value = pending.toDouble(&ok);
        if (ok && !result.empty())
            result.back().numbers.push_back(value);
        pending.clear();
    };
    for (const QChar character : pathData) {
        if (character.isLetter()) {
            endNumber();
            result.push_back({character, {}});
        } else if (character == QLatin1Char('-')) {
            // A minus both ends a number and starts the next, so "M10-5" gives M the numbers 10
            // and -5.
            endNumber();
            pending = QStringLiteral("-");
        } else if (character == QLatin1Char(',') || character.isSpace()) {
            endNumber();
        } else {
            pending.append(character);
        }
    }
    // The last number has no separator after it to end it.
    endNumber();
    return result;
}

namespace {

// End-point to centre conversion of an elliptical arc (SVG 1.1 F.6.5).
void addArc(QPainterPath &path, QPointF from, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep,
            QPointF to)
{
    if (from == to)
        return;
    if (rx == 0 || ry == 0 || std::isnan(rx) || std::isnan(ry)) {
        path.lineTo(to);
        return;
    }
    rx = std::abs(rx);
    ry = std::abs(ry);
    const double phi = rotationDegrees * std::numbers::pi / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes, where the centre is easier to find.
    const double dx = (from.x() - to.x()) / 2, dy = (from.y() - to.y()) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;
    // Above 1 the radii are too small to span the chord, and both grow until they just do. From
    // (0,0) to (10,0) with radii of 3, lambda is 25/9, so the radii become 5 and the centre falls
    // on the chord's middle.
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Rounding can push the numerator just below zero when the ellipse barely spans the chord;
    // without the limit the root would be NaN.
    double coefficient = std::sqrt(std::max(0.0, numerator / denominator));
    // Two ellipses fit the chord, and the sign picks one. From (10,0) to (0,10) with radii of 10,
    // the small arc has its centre at (0,0) with sweep and at (10,10) without.
    if (largeArc == sweep)
        coefficient = -coefficient;
    const double cx1 = coefficient * rx * y1 / ry;
    const double cy1 = -coefficient * ry * x1 / rx;
    const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;

    const double startAngle = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    const double endAngle = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
    double span = endAngle - startAngle;
    // The angles' difference may run the wrong way round. In the example without sweep it is pi
    // minus -pi/2, so 3/2 pi, and a full turn less makes it the quarter turn of -pi/2.
    if (!sweep && span > 0)
        span -= 2 * std::numbers::pi;
    else if (sweep && span < 0)
        span += 2 * std::numbers::pi;

    // An arc of the unit circle, then moved onto the ellipse.
    QTransform toEllipse;
    // QTransform applies the last call first: a point is scaled, then rotated, then moved.
    toEllipse.translate(cx, cy);
    toEllipse.rotateRadians(phi);
    toEllipse.scale(rx, ry);
    constexpr int segmentsPerTurn = 64;
    // A quarter turn takes 16 lines, and a tiny arc still gets one.
    const int segments = std::max(1, int(std::ceil(std::abs(span) / (2 * std::numbers::pi) * segmentsPerTurn)));
    for (int i = 1; i <= segments; ++i) {
        const double angle = startAngle + span * i / segments;
        path.lineTo(toEllipse.map(QPointF(std::cos(angle), std::sin(angle))));
    }
    // Ends exactly on the given point, free of the rounding in the angles.
    path.lineTo(to);
}

} // namespace

QPainterPath path(const QString &pathData)
{
    QPainterPath result;
    QPointF current, subpathStart;
    for (const auto &command : commands(pathData)) {
        const QChar letter = command.letter.toUpper();
        const bool relative = command.letter.isLower();
        const auto &n = command.numbers;
        const auto point = [&](std::size_t i) {
            QPointF p(n[i], n[i + 1]);
            return relative ? current + p : p;
        };
        if (letter == QLatin1Char('M')) {
            // Pairs after the first are lines, each relative to the point before it: "m10 10 5 0"
            // moves to (10,10) and draws to (15,10). An incomplete last pair is ignored.
            for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
                current = point(i);
                if (i == 0) {
                    result.moveTo(current);
                    subpathStart = current;
                } else {
                    result.lineTo(current);
                }
            }
        } else if (letter == QLatin1Char('L')) {
            for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
                current = point(i);
                result.lineTo(current);
            }
        } else if (letter == QLatin1Char('H')) {
            for (const double x : n) {
                current.setX(relative ? current.x() + x : x);
                result.lineTo(current);
            }
        } else if (letter == QLatin1Char('V')) {
            for (const double y : n) {
                current.setY(relative ? current.y() + y : y);
                result.lineTo(current);
            }
        } else if (letter == QLatin1Char('A')) {
            // Each arc takes seven numbers: two radii, the rotation, two flags and the end point,
            // which alone can be relative.
            for (std::size_t i = 0; i + 6 < n.size(); i += 7) {
                const QPointF end = point(i + 5);
                addArc(result, current, n[i], n[i + 1], n[i + 2], n[i + 3] != 0, n[i + 4] != 0, end);
                current = end;
            }
        } else if (letter == QLatin1Char('Z')) {
            result.closeSubpath();
            // A relative command after the close counts from the subpath's start, not from the
            // last point drawn.
            current = subpathStart;
        } else {
            break;
        }
    }
    return result;
}

} // namespace vrell::SvgPathReader
