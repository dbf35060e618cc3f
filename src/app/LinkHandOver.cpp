/*
 * Wires the channel's received signal to the main window; because the window is the connection's
 * context object, the connection ends when the window is destroyed.
 */
#include "LinkHandOver.h"

#include "InstanceChannel.h"
#include "ui/main/MainWindow.h"

#include <QJsonObject>

namespace kestrum {

void routeToWindow(InstanceChannel &channel, ui::MainWindow &window)
{
    QObject::connect(&channel, &InstanceChannel::received, &window, [&window](const QJsonObject &m) {
        // Anything that is not "link" or "snapshot", including a message with no type, brings the
        // window to the front.
        const QString type = m.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("link"))
            window.receiveLink(m.value(QStringLiteral("url")).toString(), m.value(QStringLiteral("title")).toString());
        else if (type == QLatin1String("snapshot"))
            window.receiveSnapshot(m.value(QStringLiteral("entry")).toString());
        else
            window.restoreFromTray();
    });
}

} // namespace kestrum
