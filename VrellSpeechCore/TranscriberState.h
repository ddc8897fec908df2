/*
 * Holds an engine's state as exactly one of several cases, of which only a download and a failure
 * carry data. States are built through the named factories, tested with is<>() and read in full
 * through value().
 */
#pragma once

#include <QString>
#include <variant>

namespace vrell {

// An engine's preparation state.
class TranscriberState {
public:
    struct Downloading {
        double progress = 0;
        friend bool operator==(const Downloading &, const Downloading &) = default;
    };
    struct Failed {
        QString message;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct ModelMissing {
        friend bool operator==(const ModelMissing &, const ModelMissing &) = default;
    };
    struct Loading {
        friend bool operator==(const Loading &, const Loading &) = default;
    };
    struct Ready {
        friend bool operator==(const Ready &, const Ready &) = default;
    };
    using Value = std::variant<Downloading, Failed, ModelMissing, Loading, Ready>;

    // The default is a missing model, not the variant's own default, which would be its first
    // case: a download at zero progress.
    TranscriberState(Value value = ModelMissing{})
        : m_value(std::move(value))
    {
    }

    static TranscriberState downloading(double progress) { return TranscriberState(Downloading{progress}); }
    static TranscriberState failed(QString message) { return TranscriberState(Failed{std::move(message)}); }
    static TranscriberState modelMissing() { return TranscriberState(ModelMissing{}); }
    static TranscriberState loading() { return TranscriberState(Loading{}); }
    static TranscriberState ready() { return TranscriberState(Ready{}); }

    const Value &value() const { return m_value; }
    // `Case` must be one of the alternatives of Value, or the call does not compile.
    template <typename Case> bool is() const { return std::holds_alternative<Case>(m_value); }
    bool isReady() const { return is<Ready>(); }

    // Compares the case first, then its data: two failures are equal only with the same message.
    friend bool operator==(const TranscriberState &, const TranscriberState &) = default;

private:
    Value m_value;
};

} // namespace vrell
