/*
 * Writes the input as service.json in a fresh folder, runs KnowledgeInstallation::ensure on that
 * folder and compares the file with the input afterwards, whether it was accepted or refused.
 */
#include "FuzzInput.h"
#include "Integrations/KnowledgeInstallation.h"
#include "PrivateFiles.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vrell;

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    fuzz::require(file.open(QIODevice::ReadOnly), "the description stays readable");
    return file.readAll();
}

} // namespace

// The "service.json" another of the maker's applications may have left in
// the shared knowledge folder: it is accepted or refused as a whole, never
// changed, and an accepted one stays accepted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const QTemporaryDir parent;
    fuzz::require(parent.isValid(), "a temporary folder");
    const QString root = parent.filePath(QStringLiteral("Knowledge"));
    const QString description = root + QStringLiteral("/service.json");
    QFile file(description);
    // The conditions run left to right, and the folder has to exist before the file inside it can
    // be opened.
    fuzz::require(QDir().mkdir(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
                      && file.open(QIODevice::WriteOnly) && file.write(input) == input.size(),
                  "the fuzz input can be written as the description");
    // Closing flushes what QFile still buffers, so ensure() finds the whole input on disk.
    file.close();
    try {
        fuzz::require(KnowledgeInstallation::ensure(root), "the description is found");
    } catch (const KnowledgeInstallationError &) {
        fuzz::require(contents(description) == input, "a refused description is kept as it is");
        return 0;
    } catch (const FileError &) {
        // Handlers are tried in order, so a FileError ends here and aborts the run instead of
        // counting as an unreadable description below.
        fuzz::require(false, "a description never fails as a file");
    } catch (const std::runtime_error &) {
        fuzz::require(contents(description) == input, "an unreadable description is kept as it is");
        return 0;
    }
    fuzz::require(contents(description) == input, "an accepted description is kept as it is");
    // This second call stands outside the try, so a refusal now would escape as an uncaught
    // exception and end the run.
    fuzz::require(KnowledgeInstallation::ensure(root), "an accepted description stays accepted");
    return 0;
}
