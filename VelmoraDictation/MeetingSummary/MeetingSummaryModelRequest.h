#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace vrell {

// One request of a summary run to the language model.
struct MeetingSummaryModelRequest {
    // Extraction of transcript part `index` of `total`, counted from 0.
    struct Part {
        int index = 0;
        int total = 0;
        friend bool operator==(const Part &, const Part &) = default;
    };
    // Merge `index` of the `total` merges of level `level`; levels count from 1.
    struct Merge {
        int level = 1;
        int index = 0;
        int total = 0;
        friend bool operator==(const Merge &, const Merge &) = default;
    };
    using Stage = std::variant<Part, Merge>;

    QString instructions;
    QString prompt;
    Stage stage = Part{};
    qint64 maximumResponseTokens = 0;
    // The language the notes must be in, for the summarizer's check; the
    // model adapter does not send it.
    std::optional<QString> language;

    // UTF-8 bytes of instructions and prompt together.
    qsizetype utf8Count() const;

    friend bool operator==(const MeetingSummaryModelRequest &, const MeetingSummaryModelRequest &) = default;
};

} // namespace vrell
