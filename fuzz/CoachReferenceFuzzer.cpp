#include "FuzzInput.h"
#include "TextUtilities.h"
#include "UI/MeetingNotes/MeetingCoachReferenceImport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vrell;

// A reference file the user chooses: its name up to the first NUL byte, its
// bytes after it. An imported reference holds the file's text exactly and a
// title that starts the name within the title's limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\0');
    const QString name =
        QString::fromUtf8(split < 0 ? QByteArray("notes") : input.first(split)).remove(QLatin1Char('/')).left(200)
        + QStringLiteral(".md");
    const QByteArray content = split < 0 ? input : input.sliced(split + 1);

    const QString title = MeetingCoachReferenceImport::title(name);
    fuzz::require(name.startsWith(title), "a title starts the name");
    fuzz::require(title.toUtf8().size() <= MeetingCoachReferenceImport::maximumTitleBytes
                      && Text::graphemeClusters(title).size() <= MeetingCoachReferenceImport::maximumTitleCharacters,
                  "a title keeps to its limits");

    static QTemporaryDir folder;
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(content);
    file.close();
    const auto result = MeetingCoachReferenceImport::read(file.fileName());
    if (const auto *reference = std::get_if<MeetingCoachReference>(&result))
        fuzz::require(reference->text.toUtf8() == content && reference->title == title,
                      "an imported reference holds the file's text and the name's title");
    file.remove();
    return 0;
}
