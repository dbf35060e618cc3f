#pragma once
// A fresh temporary folder that holds every writable file of the test (settings, registry,
// cabinets, log), so nothing a test does reaches the real home folders.

#include <QTemporaryDir>
#include <QString>

namespace kestrum::test {

class TestHome
{
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome &) = delete;
    TestHome &operator=(const TestHome &) = delete;

    QString path() const;                          // ends in "/"
    QString file(const QString &relative) const;   // path() + relative

private:
    QTemporaryDir m_dir;
};

// The program folder laid out by the build (share/kestrum in the build tree).
QString programDir();
// A built executable in the build tree's bin/ folder.
QString binary(const QString &name);

} // namespace kestrum::test
