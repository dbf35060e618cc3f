#pragma once
// The one way window commands run: what the work throws (kestrum::Error with its finished text,
// or any other std::exception) is written to the debug log and shown in a message box over the
// window, never left to reach the event loop, where it would end the program.

#include <functional>

class QWidget;

namespace kestrum::ui {

// Runs WORK; false when it threw (the message has been shown by then).
bool runGuarded(QWidget *parent, const std::function<void()> &work);

} // namespace kestrum::ui
