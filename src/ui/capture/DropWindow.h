#pragma once
// The drop window (frmSuspend): a small frameless, translucent tool window that stays on top
// where the window system allows it. Links and browser selections dropped on it are captured;
// it animates while tasks wait or run and shows how many are unfinished. Pressing it moves it
// (through the window system, so it works under Wayland too), double-clicking brings up the main
// window, and its context menu reaches the main window, the task window, options, about and exit.
// Its position is kept in [Suspend] Left/Top of the settings file.

#include <QPixmap>
#include <QWidget>

class QLabel;
class QMimeData;
class QTimer;

namespace kestrum {
class TTaskList;
}

namespace kestrum::ui {

class PanelContext;

class DropWindow : public QWidget
{
    Q_OBJECT
public:
    DropWindow(PanelContext &context, TTaskList &list);
    ~DropWindow() override;

    int unfinishedCount() const { return m_count; }
    bool animating() const;
    int frameIndex() const { return m_frame; }
    // The drop handler, for the drop event and for tests (the payloads a browser would put).
    int dropLinks(const QMimeData *mime);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void loadFrames();
    void updateCount();
    void nextFrame();
    void savePosition() const;

    PanelContext &m_context;
    TTaskList &m_list;
    QList<QPixmap> m_frames;
    QLabel *m_countLabel;
    QTimer *m_animation;
    int m_frame = 0;
    bool m_forward = true;
    int m_count = 0;
};

} // namespace kestrum::ui
