#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace vrell {

// A JSON object as it stands in a document's text: where it opens and closes
// and where each member's key and value lie. Edits made through it change
// only the member they name, so every byte the user wrote elsewhere (number
// spellings, escapes, order, duplicate keys, spacing) stays as it was.
// Meant for text that a JSON parser has already accepted.
class JsonObjectText {
public:
    struct Member {
        QString key;
        qsizetype begin = 0; // the key's opening quotation mark
        qsizetype valueBegin = 0;
        qsizetype end = 0; // just past the value
    };

    // The object whose "{" is the first non-blank character at `position`;
    // nothing when another value stands there.
    static std::optional<JsonObjectText> read(const QByteArray &text, qsizetype position = 0);

    const std::vector<Member> &members() const { return m_members; }
    // The members named `key`, in text order.
    std::vector<Member> named(const QString &key) const;

    // The text with one member taken out together with one separating comma.
    QByteArray withoutMember(const QByteArray &text, const Member &member) const;
    // The text with `memberText` ("key":value) added as the last member.
    QByteArray withMemberAppended(const QByteArray &text, const QByteArray &memberText) const;
    static QByteArray withValueReplaced(const QByteArray &text, const Member &member, const QByteArray &value);

    // The text without whitespace outside strings.
    static QByteArray compacted(const QByteArray &text);

private:
    qsizetype m_open = 0;
    qsizetype m_close = 0;
    std::vector<Member> m_members;
};

} // namespace vrell
