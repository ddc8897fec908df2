/*
 * Serialises a tree of JSON values into one byte buffer by recursive descent. write() creates a
 * Writer for a single value; value() picks the form by type, and array() and object() call it
 * again for their children with the depth raised by one. Text is only ever appended, so the order
 * of calls is the order of the output. A number that cannot be written throws out of the whole
 * recursion, and the caller gets no partial result.
 */
#include "JsonWriter.h"

#include "TextUtilities.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vrell::JsonWriter {
namespace {

class Writer {
public:
    explicit Writer(Layout layout)
        : m_pretty(layout == Layout::Pretty)
    {
    }

    void value(const QJsonValue &value, int depth)
    {
        switch (value.type()) {
        case QJsonValue::Null:
        // Undefined has no JSON form, so it is written as null and an array keeps its element
        // positions.
        case QJsonValue::Undefined:
            m_out += "null";
            break;
        case QJsonValue::Bool:
            m_out += value.toBool() ? "true" : "false";
            break;
        case QJsonValue::Double:
            number(value);
            break;
        case QJsonValue::String:
            string(value.toString());
            break;
        case QJsonValue::Array:
            array(value.toArray(), depth);
            break;
        case QJsonValue::Object:
            object(value.toObject(), depth);
            break;
        }
    }

    // Moves the buffer out, so it must be the last call on this writer.
    QByteArray take() { return std::move(m_out); }

private:
    void number(const QJsonValue &value)
    {
        // Qt keeps an integer it read or was given exactly, beyond the 53
        // bits a double holds: written as a double it would come back changed.
        if (const QVariant exact = value.toVariant(); exact.typeId() == QMetaType::LongLong) {
            m_out += QByteArray::number(exact.toLongLong());
            return;
        }
        const double number = value.toDouble();
        if (!std::isfinite(number))
            throw std::invalid_argument("JSON cannot hold a number that is not finite");
        // toInteger() gives 0 for a double with a fraction, so 2.5 fails the comparison and keeps
        // its fraction, while 3.0 is written as 3. From 2^53 upwards doubles take the shortest
        // form instead: 1e16 becomes 1e+16.
        const qint64 integer = value.toInteger();
        if (double(integer) == number && std::fabs(number) < 9007199254740992.0) {
            m_out += QByteArray::number(integer);
            return;
        }
        m_out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
    }

    // Copies runs of plain text as UTF-8 and escapes the rest. A surrogate
    // without its partner has no UTF-8 form: it is written as a \u escape,
    // as Qt's own writer does and both readers take back, so no text is lost.
    void string(const QString &text)
    {
        m_out += '"';
        // First unit not yet written. For "a", newline, "b" the loop writes "a" and the escape at
        // index 1, then sets this to 2; the call after the loop writes "b".
        qsizetype plainStart = 0;
        for (qsizetype index = 0; index < text.size(); ++index) {
            const char16_t unit = text.at(index).unicode();
            if (QChar::isHighSurrogate(unit) && index + 1 < text.size()
                && QChar::isLowSurrogate(text.at(index + 1).unicode())) {
                // Steps over the second half so that the pair stays in the plain run and is
                // converted as one character. Otherwise needsEscape() would take each half for a
                // lone surrogate.
                ++index;
                continue;
            }
            if (!needsEscape(unit))
                continue;
            m_out += QStringView(text).sliced(plainStart, index - plainStart).toUtf8();
            escape(unit);
            plainStart = index + 1;
        }
        m_out += QStringView(text).sliced(plainStart).toUtf8();
        m_out += '"';
    }

    static bool needsEscape(char16_t unit)
    {
        // Treats each surrogate as lone, which holds only because string() has already skipped the
        // complete pairs.
        return unit < 0x20 || unit == u'"' || unit == u'\\' || QChar::isSurrogate(unit);
    }

    void escape(char16_t unit)
    {
        switch (unit) {
        case u'"':
            m_out += "\\\"";
            break;
        case u'\\':
            m_out += "\\\\";
            break;
        case u'\b':
            m_out += "\\b";
            break;
        case u'\f':
            m_out += "\\f";
            break;
        case u'\n':
            m_out += "\\n";
            break;
        case u'\r':
            m_out += "\\r";
            break;
        case u'\t':
            m_out += "\\t";
            break;
        default: {
            static const char hex[] = "0123456789abcdef";
            m_out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                m_out += hex[(unit >> shift) & 0xF];
        }
        }
    }

    void array(const QJsonArray &array, int depth)
    {
        // Returns early so that an empty array stays "[]" in the pretty layout too, where close()
        // would add a line break.
        if (array.isEmpty()) {
            m_out += "[]";
            return;
        }
        m_out += '[';
        bool first = true;
        for (const QJsonValue &element : array) {
            separator(first, depth + 1);
            value(element, depth + 1);
        }
        // The bracket goes back to the array's own depth: at depth 0, [1,2] in the pretty layout
        // puts each element on a line indented by two spaces and the "]" at the margin.
        close(']', depth);
    }

    void object(const QJsonObject &object, int depth)
    {
        if (object.isEmpty()) {
            m_out += "{}";
            return;
        }
        QStringList keys = object.keys();
        // Comparing UTF-16 units would put U+1F600, stored as 0xD83D 0xDE00, before U+FF5E; by
        // code point it comes after.
        std::sort(keys.begin(), keys.end(),
                  [](const QString &a, const QString &b) { return Text::compareCodePoints(a, b) < 0; });
        m_out += '{';
        bool first = true;
        for (const QString &key : keys) {
            separator(first, depth + 1);
            string(key);
            m_out += m_pretty ? " : " : ":";
            value(object.value(key), depth + 1);
        }
        close('}', depth);
    }

    // Runs before each element or member and clears `first` itself, so a comma stands only between
    // items and never before the closing bracket.
    void separator(bool &first, int depth)
    {
        if (!first)
            m_out += ',';
        first = false;
        newline(depth);
    }

    void close(char bracket, int depth)
    {
        newline(depth);
        m_out += bracket;
    }

    // Does nothing in the compact layout, which lets array() and object() share one path for both
    // layouts.
    void newline(int depth)
    {
        if (!m_pretty)
            return;
        m_out += '\n';
        m_out += QByteArray(depth * 2, ' ');
    }

    bool m_pretty;
    QByteArray m_out;
};

} // namespace

QByteArray write(const QJsonValue &value, Layout layout)
{
    Writer writer(layout);
    writer.value(value, 0);
    return writer.take();
}

} // namespace vrell::JsonWriter
