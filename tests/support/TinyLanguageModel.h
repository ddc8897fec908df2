#pragma once

#include "LanguageModel/LanguageModelCache.h"
#include "LanguageModel/LanguageModelHelperClient.h"

#include <QString>
#include <QTemporaryDir>

namespace vrell::testing {

// The tiny generated language model in a temporary model folder, marked as
// verified the way a finished download marks it.
class TinyLanguageModel {
public:
    // `generator` is the path of the project's model generator tool.
    explicit TinyLanguageModel(const QString &generator);

    QString modelPath() const;
    LanguageModelCache cache() const;
    // Records the file's current digest and size as verified.
    void markVerified() const;

    bool generated = false;

private:
    QTemporaryDir m_directory;
};

// Options for running `modelPath` in `helper` on one thread (a tiny model
// gains nothing from more, and a busy machine makes their barriers slow).
LanguageModelHelperClient::Options tinyHelperOptions(const QString &modelPath, const QString &helper);

} // namespace vrell::testing
