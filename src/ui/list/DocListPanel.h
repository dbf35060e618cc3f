#pragma once
// The document list (lstDoc) of the folder shown: fills it, reports the row to show once the
// selection has settled, marks the shown document read when the read timer fires, and keeps
// the list's column layout in the settings section [lstDoc]. The commands on its rows live in
// DocCommands and EditCommands.

#include "DocListView.h"

#include <QList>
#include <QObject>

class QTimer;

namespace kestrum {
class IniFile;
class TDocListModel;
} // namespace kestrum

namespace kestrum::ui {

class DocCommands;
class PanelContext;

class DocListPanel : public QObject
{
    Q_OBJECT
public:
    explicit DocListPanel(PanelContext &context, QObject *parent = nullptr);
    ~DocListPanel() override;

    DocListView *view() const { return m_view; }
    TDocListModel &model() const { return *m_model; }
    DocCommands &commands() const { return *m_commands; }

    // Fills the list with the documents of FOLDERID, in the order the cabinet gives them.
    void showFolder(int folderId);
    void clear();
    // The folder whose documents the list holds; 0 when none.
    int folderId() const { return m_folderId; }
    // Identifiers of the selected rows, in the order they were selected.
    QList<int> selectedDocIds() const;
    // The current (focused) row's document; 0 when none.
    int focusedDocId() const;

    // Column positions and widths and the report view, in the settings section [lstDoc].
    void restoreState(const IniFile &ini);
    void saveState(IniFile &ini) const;

public Q_SLOTS:
    // A document was shown: it is marked read once it has stayed for the ReadTimer seconds.
    void documentShown(int docId);
    // A capture stored DOCID in FOLDERID: its row is added when the list shows that folder and
    // is in front.
    void documentStored(int docId, int folderId);

Q_SIGNALS:
    // 300 ms after the selection settled: the document of the current row, when not shown yet.
    void documentToShow(int docId);

private:
    void selectionSettled();
    void markShownRead();

    PanelContext &m_context;
    TDocListModel *m_model;
    DocListView *m_view;
    QTimer *m_settle;
    QTimer *m_read;
    int m_readDocId = 0;
    int m_folderId = 0;
    DocCommands *m_commands;
};

} // namespace kestrum::ui
