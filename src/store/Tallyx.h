#pragma once
// Identifiers for a second cabinet that an export writes into. Seeded once from the target file
// through a connection of its own; used by one thread only, so it takes no lock. Like the
// generators of the open cabinet it never wraps past 2147483647.

#include <QString>

namespace kestrum {

class Connection;
class IPasswordPrompt;

class TTallyx
{
public:
    // Remembers the target connection's file and password and seeds from the file. Raises the
    // errors of opening a database file (missing, not a cabinet, password given up or wrong).
    explicit TTallyx(const Connection &target, IPasswordPrompt *prompt = nullptr);
    TTallyx(const QString &path, const QString &password, IPasswordPrompt *prompt = nullptr);

    int nextFolder();
    int nextDocument();
    int nextResource();

    QString databasePath() const { return m_path; }
    QString password() const { return m_password; }

private:
    void seed(IPasswordPrompt *prompt);
    static int take(qint64 &counter, const QString &what);

    QString m_path;
    QString m_password;
    qint64 m_nextFolder = 12;
    qint64 m_nextDocument = 1;
    qint64 m_nextResource = 1;
};

} // namespace kestrum
