/*
 * Turns a picked file into a guidance reference, or into a sentence saying why it was not taken.
 * read() goes from the cheapest test to the dearest: extension, size-limited read, UTF-8 decoding,
 * then blankness, and the first one that fails ends it. An accepted text is kept whole; only its
 * name is shortened, by title().
 */
#include "MeetingCoachReferenceImport.h"

#include "Platform/RegularFileRead.h"
#include "TextUtilities.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace vrell::MeetingCoachReferenceImport {

namespace {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

QString title(const QString &name)
{
    QString kept;
    qsizetype bytes = 0;
    qsizetype characters = 0;
    for (const QString &cluster : Text::graphemeClusters(name)) {
        // Limits are tested before a cluster is added, so none is ever split. A family emoji of 25
        // UTF-8 bytes fits twelve times (300 bytes); a thirteenth would make 325, over 320, and
        // ends the title there.
        const qsizetype clusterBytes = cluster.toUtf8().size();
        if (characters == maximumTitleCharacters || bytes + clusterBytes > maximumTitleBytes)
            break;
        kept += cluster;
        bytes += clusterBytes;
        ++characters;
    }
    return kept;
}

Result read(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString extension = Text::lowercased(QFileInfo(path).suffix());
    if (extension != QStringLiteral("txt") && extension != QStringLiteral("md"))
        return Failure{QStringLiteral("Choose a plain text (.txt) or Markdown (.md) file.")};

    const RegularFileRead file = RegularFileRead::from(path, maximumBytes, chunkBytes);
    switch (file.outcome) {
    case RegularFileRead::Outcome::refused:
        return Failure{name + QStringLiteral(" must be a text file of 64 KB or less.")};
    case RegularFileRead::Outcome::grew:
        return Failure{name + QStringLiteral(" is larger than 64 KB.")};
    case RegularFileRead::Outcome::failed:
        return Failure{file.error};
    case RegularFileRead::Outcome::read:
        break;
    }

    // The text exactly as read: a leading byte order mark stays in it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // Storing the result in a QString runs the conversion, which must happen before hasError() is
    // asked below.
    const QString text = decoder.decode(file.bytes);
    if (decoder.hasError() || text.contains(QChar(u'\0')) || isBlank(text))
        return Failure{name + QStringLiteral(" must contain readable UTF-8 text.")};
    return MeetingCoachReference{QUuid::createUuid(), title(name), text};
}

} // namespace vrell::MeetingCoachReferenceImport
