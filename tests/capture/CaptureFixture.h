#pragma once
// What the capture task tests share: a cabinet with quick settings (no retries, a fast tick), the
// options of a new document's task, and a wait for tasks to end.
#include "../store/CabinetFixture.h"
#include "capture/DownloadTask.h"
#include "store/Statement.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

namespace kestrum::test {

inline const QByteArray Gif("GIF89a-picture");

struct Cabinet : CabinetFixture
{
    Cabinet()
    {
        global().downRetryTimes = 0;
        global().tasksInterval = 20;
        global().userName = QStringLiteral("tester");
        // Captured as sent unless a test asks for the page as shown (tst_capture_rendered).
        global().renderSinglePages = false;
    }
    QList<QStringList> rows(const QString &sql, const QVariantList &values = {})
    {
        Statement st(db(), sql);
        for (int i = 0; i < values.size(); ++i)
            st.bindVariant(i + 1, values.at(i));
        QList<QStringList> out;
        while (st.step()) {
            QStringList row;
            for (int c = 0; c < st.columnCount(); ++c)
                row << st.value(c).toString();
            out << row;
        }
        return out;
    }
};

inline TDownloadTask::Options options(const QString &url, int folder = 1, int doc = 0)
{
    TDownloadTask::Options o;
    o.url = url;
    o.title = QStringLiteral("Title of ") + url.section(QLatin1Char('/'), -1);
    o.folderId = folder;
    o.docId = doc;
    return o;
}

inline bool waitFinished(const QList<TDownloadTask *> &tasks, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    auto done = [&] { return std::all_of(tasks.begin(), tasks.end(), [](TDownloadTask *t) { return t->isFinished(); }); };
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace kestrum::test
