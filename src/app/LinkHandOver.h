#pragma once
// What the running Kestrum does with the messages of later starts and of the browser's host.

namespace kestrum {
class InstanceChannel;
namespace ui {
class MainWindow;
}

// A link becomes MainWindow::receiveLink and a tab's snapshot MainWindow::receiveSnapshot
// (without taking the focus from the browser they came from); a bare start asks for the window
// to come to the front.
void routeToWindow(InstanceChannel &channel, ui::MainWindow &window);

} // namespace kestrum
