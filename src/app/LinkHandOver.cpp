#include "LinkHandOver.h"

#include "InstanceChannel.h"
#include "ui/main/MainWindow.h"

#include <QJsonObject>

namespace kestrum {

void routeToWindow(InstanceChannel &channel, ui::MainWindow &window)
{
    QObject::connect(&channel, &InstanceChannel::received, &window, [&window](const QJsonObject &m) {
        if (m.value(QStringLiteral("type")).toString() == QLatin1String("link"))
            window.receiveLink(m.value(QStringLiteral("url")).toString(), m.value(QStringLiteral("title")).toString());
        else
            window.restoreFromTray();
    });
}

} // namespace kestrum
