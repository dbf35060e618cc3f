#pragma once
// The about box (frmAbout): the program's name, a line about it, the maker's web page and
// support address (each opens in the desktop's handler), the version, and a close button.

#include <QDialog>

namespace kestrum::ui {

class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);
};

} // namespace kestrum::ui
