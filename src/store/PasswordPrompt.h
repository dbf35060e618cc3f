#pragma once
// Asks the user for a cabinet password. The windows show a dialog, kestrum-cli reads standard
// input, tests answer directly. ask() returns false when the user gives up; the password comes
// back with leading and trailing blanks removed.

#include <QString>

namespace kestrum {

class IPasswordPrompt
{
public:
    virtual ~IPasswordPrompt() = default;
    virtual bool ask(const QString &message, QString &password) = 0;
};

} // namespace kestrum
