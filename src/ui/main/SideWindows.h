#pragma once
// The windows beside the main window, each installed with one call (the program installs them
// all, a test only those it needs). Each is built on the panels' context; the wiring between it
// and the main window's panels is done here.

namespace kestrum::ui {

class CaptureWindows;
class MainWindow;

// The task list, the drop window, the task window and the collection triggers; link drops on
// the folder tree and the document list, and links the document pane wants captured.
CaptureWindows *installCaptureWindows(MainWindow &main);

// The search page "搜索" beside the document list, the saved-search tree beside the folders, the
// search dialog and the "Search" commands; nothing when MAIN has no data module.
void installSearchWindows(MainWindow &main);

} // namespace kestrum::ui
