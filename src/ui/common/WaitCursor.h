#pragma once
// The busy cursor for as long as it lives: for work that keeps the window thread a moment
// (opening or closing a cabinet, reading another one).

#include <QApplication>

namespace kestrum::ui {

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace kestrum::ui
