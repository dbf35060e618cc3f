/*
 * Points the path settings at a temporary home for the object's lifetime, and builds paths into
 * the build tree for the tests.
 */
#include "TestHome.h"

#include "core/Paths.h"

namespace kestrum::test {

TestHome::TestHome()
{
    Paths::setProgramDir(QStringLiteral(KESTRUM_TEST_PROGRAM_DIR));
    Paths::setHome(m_dir.path());
}

TestHome::~TestHome()
{
    // Clears the home that pointed into m_dir; the member's own destructor then removes the folder
    // after this body runs.
    Paths::setHome(QString());
}

QString TestHome::path() const { return m_dir.path() + QLatin1Char('/'); }
QString TestHome::file(const QString &relative) const { return path() + relative; }

QString programDir() { return QStringLiteral(KESTRUM_TEST_PROGRAM_DIR "/"); }
QString binary(const QString &name) { return QStringLiteral(KESTRUM_TEST_BIN_DIR "/") + name; }

} // namespace kestrum::test
