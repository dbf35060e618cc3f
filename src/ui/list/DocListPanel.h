#pragma once
// The document list (lstDoc) and the document commands: a view over the engine's list model,
// the view's selection as the only selection, the row to show reported once the selection has
// settled, and the "Doc", "Label" and "View" actions registered in the main window's table.

#include <QList>
#include <QObject>

class QTimer;
class QTreeView;

namespace kestrum {
class IniFile;
class TDocListModel;
}

namespace kestrum::ui {

class MainWindow;

class DocListPanel : public QObject
{
    Q_OBJECT
public:
    explicit DocListPanel(MainWindow &main);
    ~DocListPanel() override;

    QTreeView *view() const { return m_view; }
    TDocListModel &model() const { return *m_model; }

    // Fills the list with the documents of FOLDERID.
    void showFolder(int folderId);
    void clear();
    // Identifiers of the selected rows, in the order they were selected.
    QList<int> selectedDocIds() const;
    // The current (focused) row's document; 0 when none.
    int focusedDocId() const;

    // Column positions and widths and the report view, in the settings section [lstDoc].
    void restoreState(const IniFile &ini);
    void saveState(IniFile &ini) const;

Q_SIGNALS:
    // 300 ms after the selection settled: the document of the current row.
    void documentToShow(int docId);

private:
    MainWindow &m_main;
    TDocListModel *m_model;
    QTreeView *m_view;
    QTimer *m_settle;
};

} // namespace kestrum::ui
