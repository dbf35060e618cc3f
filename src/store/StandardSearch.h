#pragma once
// The standard search: fills a document list with the documents whose title, author, keywords
// or source address contain a text and, in content mode, also those whose content, note or
// text resources (frame pages) contain it. Each document is listed once. A run stops at the
// next row when the keep-searching flag turns false, keeping the rows it has added.

#include <QSet>
#include <QString>
#include <atomic>

namespace kestrum {

class Connection;
class TDocListModel;

class TKSSearch
{
public:
    // Empties the list. KEEPSEARCHING defaults to the settings object's flag (when there is one).
    TKSSearch(Connection &connection, const QString &searchText, TDocListModel &list,
              std::atomic<bool> *keepSearching = nullptr);

    void runByNames();
    void runWithContent();

    QString searchText() const { return m_text; }
    bool stopped() const { return m_stopped; }
    // Content bytes looked at by the last content run (documents, notes and text resources).
    qint64 bytesScanned() const { return m_bytesScanned; }

private:
    bool keepGoing();
    // Lists the documents CONDITION selects (?1 is the folded text), each once, in id order.
    void addNameMatches(const QString &condition);
    void addRow(int row);
    void letEventsThrough(bool force);

    Connection &m_connection;
    TDocListModel &m_list;
    QString m_text;            // trimmed
    QByteArray m_folded;       // the text as UTF-8, ASCII letters in lower case
    QSet<int> m_found;
    std::atomic<bool> *m_keep = nullptr;
    bool m_stopped = false;
    qint64 m_bytesScanned = 0;
    qint64 m_lastEvents = 0;
};

} // namespace kestrum
