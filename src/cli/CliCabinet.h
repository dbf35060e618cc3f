#pragma once
// The cabinet of one kestrum-cli run: the file named by --cabinet, otherwise the current cabinet
// (created from the template on first use, as the desktop program does). Opening follows the
// program's sequence (clean-close marker, tree from cache or table); the destructor closes in
// order, so the desktop program finds a sound tree cache afterwards. A protected cabinet's
// password is read from standard input.

#include "CliCommand.h"
#include "store/FolderTree.h"
#include "store/PasswordPrompt.h"

#include <QString>
#include <memory>
#include <optional>

namespace kestrum {
class Connection;
class TdmData;
class TGlobal;
} // namespace kestrum

namespace kestrum::cli {

// One line of standard input as typed, echo off while it is a terminal; nothing at all (end of
// input) gives no value.
std::optional<QString> readHiddenLine(QTextStream &err);

// Throw "No folder ID in WHERE." / "No document ID in this cabinet." when there is none.
void requireFolder(Connection &db, int id, const QString &where = QStringLiteral("this cabinet"));
void requireDoc(Connection &db, int id);

// Reads one line from standard input, without echo when it is a terminal.
class StdinPasswordPrompt : public IPasswordPrompt
{
public:
    explicit StdinPasswordPrompt(QTextStream &err) : m_err(err) {}
    bool ask(const QString &message, QString &password) override;

private:
    QTextStream &m_err;
};

class CliCabinet
{
public:
    // Opens the cabinet for this run; throws kestrum::Error with the program's texts.
    explicit CliCabinet(CliContext &context);
    ~CliCabinet();
    CliCabinet(const CliCabinet &) = delete;
    CliCabinet &operator=(const CliCabinet &) = delete;

    Connection &db();
    TdmData &data() { return *m_data; }
    TFolderTree &tree() { return m_tree; }
    QString path() const { return m_path; }

    // Saves the tree cache (rebuilt from the folder table, keeping the expanded folders), marks
    // the cabinet closed in order and closes it. Runs at most once; the destructor calls it.
    void close();

private:
    CliContext &m_context;
    StdinPasswordPrompt m_prompt;
    std::unique_ptr<TGlobal> m_ownGlobal;
    std::unique_ptr<TdmData> m_ownData;
    TdmData *m_data = nullptr;
    TFolderTree m_tree;
    QString m_path;
    bool m_open = false;
};

} // namespace kestrum::cli
