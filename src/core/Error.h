#pragma once
// The engine's one exception type: it carries the finished message text that the command which
// started the work shows to the user (usually a language text formatted with its arguments).

#include <QString>
#include <stdexcept>

namespace kestrum {

class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace kestrum
