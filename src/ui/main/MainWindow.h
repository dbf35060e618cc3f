#pragma once
// The main window (frmMain). For now the frame: its caption and an orderly close.

#include <QMainWindow>

namespace kestrum::ui {

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace kestrum::ui
