/*
 * Models the state of a dictation as a variant holding one of four cases, so that a message can
 * exist only alongside an error. Phases are made through the static factories, since the
 * constructor is private, and are read back with is<>(), errorMessage() or text().
 */
#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace vrell {

// Where the one dictation session of a controller stands.
class DictationPhase {
public:
    // Carries no data, so two of them are equal; the variant's comparison needs the operator to
    // exist.
    struct Idle {
        friend bool operator==(const Idle &, const Idle &) = default;
    };
    struct Recording {
        friend bool operator==(const Recording &, const Recording &) = default;
    };
    struct Transcribing {
        friend bool operator==(const Transcribing &, const Transcribing &) = default;
    };
    struct Error {
        QString message;
        friend bool operator==(const Error &, const Error &) = default;
    };

    static DictationPhase idle() { return DictationPhase(Idle{}); }
    static DictationPhase recording() { return DictationPhase(Recording{}); }
    static DictationPhase transcribing() { return DictationPhase(Transcribing{}); }
    static DictationPhase error(QString message) { return DictationPhase(Error{std::move(message)}); }

    // Case must be one of the four structs, otherwise this does not compile.
    template <typename Case> bool is() const { return std::holds_alternative<Case>(m_value); }
    // The message of an error phase; nothing in the others.
    std::optional<QString> errorMessage() const
    {
        const auto *error = std::get_if<Error>(&m_value);
        return error ? std::optional<QString>(error->message) : std::nullopt;
    }
    // Recording or transcribing.
    bool isBusy() const { return is<Recording>() || is<Transcribing>(); }

    // "idle", "recording", "transcribing", or error("message").
    QString text() const;

    // Compares the case first, then its content: two errors with different messages are different
    // phases.
    friend bool operator==(const DictationPhase &, const DictationPhase &) = default;

private:
    using Value = std::variant<Idle, Recording, Transcribing, Error>;
    explicit DictationPhase(Value value)
        : m_value(std::move(value))
    {
    }

    Value m_value;
};

} // namespace vrell
