#pragma once

#include <QString>
#include <stdexcept>

namespace vrell {

// A refusal or failure reported to the companion recording application; the
// code is the whole message.
class BridgeError : public std::runtime_error {
public:
    explicit BridgeError(const QString &code)
        : std::runtime_error(code.toStdString())
        , m_code(code)
    {
    }

    const QString &code() const { return m_code; }

private:
    QString m_code;
};

} // namespace vrell
