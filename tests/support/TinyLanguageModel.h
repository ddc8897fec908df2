#pragma once

#include "LanguageModel/LanguageModelCache.h"
#include "LanguageModel/LanguageModelHelperClient.h"

#include <QString>
#include <QTemporaryDir>

namespace vrell::testing {

// The tiny generated language model in a temporary model folder.
class TinyLanguageModel {
public:
    // `generator` is the path of the project's model generator tool.
    explicit TinyLanguageModel(const QString &generator);

    QString modelPath() const;
    // The lower-case hex SHA-256 of the file as it is now.
    QString sha256() const;
    // Its folder, pinned to the file as it is now.
    LanguageModelCache cache() const;

    bool generated = false;

private:
    QTemporaryDir m_directory;
};

// Options for running `modelPath` in `helper` on one thread (a tiny model
// gains nothing from more, and a busy machine makes their barriers slow).
LanguageModelHelperClient::Options tinyHelperOptions(const QString &modelPath, const QString &helper);

} // namespace vrell::testing
