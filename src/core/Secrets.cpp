#include "Secrets.h"

#include "Error.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef KESTRUM_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace kestrum::Secrets {
namespace {

QString secretFile()
{
    return Paths::configDir() + QStringLiteral("proxy.secret");
}

QString readFile()
{
    QFile file(secretFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Written through a temporary file created with mode 0600, so the secret is never readable by
// others, not even for a moment, whatever the umask.
void writeFile(const QString &password)
{
    const QString path = secretFile();
    if (password.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temp = target + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::fchmod(fd, 0600);
    const QByteArray bytes = password.toUtf8();
    bool ok = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    ok = ::fsync(fd) == 0 && ok;
    const int savedErrno = errno;
    ::close(fd);
    if (!ok || std::rename(temp.constData(), target.constData()) != 0) {
        const int err = ok ? errno : savedErrno;
        ::unlink(temp.constData());
        throw Error(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err))));
    }
}

#ifdef KESTRUM_HAVE_LIBSECRET

const SecretSchema *schema()
{
    static const SecretSchema s = [] {
        SecretSchema schema{};
        schema.name = "org.kestrum.Password";
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return schema;
    }();
    return &s;
}

// A session bus without a running secret service may try to start one, or simply never answer;
// the program must not wait on that. Each call gets a few seconds and is then cancelled.
struct ServiceCall
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool failed = true;
    QString value;
    GCancellable *cancellable = g_cancellable_new();
    ~ServiceCall() { g_object_unref(cancellable); }
};

template <typename Fn>
std::shared_ptr<ServiceCall> runWithDeadline(Fn work)
{
    auto call = std::make_shared<ServiceCall>();
    std::thread([call, work] {
        work(*call);
        std::lock_guard<std::mutex> guard(call->lock);
        call->finished = true;
        call->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(call->lock);
    if (!call->done.wait_for(guard, std::chrono::seconds(3), [&] { return call->finished; })) {
        g_cancellable_cancel(call->cancellable);
        call->done.wait_for(guard, std::chrono::seconds(2), [&] { return call->finished; });
        if (!call->finished)
            call->failed = true;   // the worker keeps its own reference and ends on its own
    }
    return call;
}

bool serviceWanted()
{
    // A separate home keeps everything, secrets included, under that one folder.
    return Paths::home().isEmpty() && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

// True when the service answered; value is empty when it holds no password.
bool serviceLookup(QString &value)
{
    auto call = runWithDeadline([](ServiceCall &c) {
        GError *error = nullptr;
        gchar *secret = secret_password_lookup_sync(schema(), c.cancellable, &error,
                                                    "kind", "proxy", nullptr);
        QString found = secret ? QString::fromUtf8(secret) : QString();
        if (secret)
            secret_password_free(secret);
        std::lock_guard<std::mutex> guard(c.lock);
        c.failed = error != nullptr;
        c.value = found;
        if (error)
            g_error_free(error);
    });
    std::lock_guard<std::mutex> guard(call->lock);
    if (!call->finished || call->failed)
        return false;
    value = call->value;
    return true;
}

bool serviceStore(const QString &password)
{
    const QByteArray bytes = password.toUtf8();
    auto call = runWithDeadline([bytes](ServiceCall &c) {
        GError *error = nullptr;
        bool ok = false;
        if (bytes.isEmpty()) {
            secret_password_clear_sync(schema(), c.cancellable, &error, "kind", "proxy", nullptr);
            ok = error == nullptr;
        } else {
            ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Kestrum proxy password",
                                            bytes.constData(), c.cancellable, &error,
                                            "kind", "proxy", nullptr);
        }
        std::lock_guard<std::mutex> guard(c.lock);
        c.failed = !ok || error != nullptr;
        if (error)
            g_error_free(error);
    });
    std::lock_guard<std::mutex> guard(call->lock);
    return call->finished && !call->failed;
}

#else

bool serviceWanted() { return false; }
bool serviceLookup(QString &) { return false; }
bool serviceStore(const QString &) { return false; }

#endif

} // namespace

QString proxyPassword()
{
    if (serviceWanted()) {
        QString value;
        if (serviceLookup(value) && !value.isEmpty())
            return value;
    }
    return readFile();
}

void setProxyPassword(const QString &password)
{
    if (serviceWanted() && serviceStore(password)) {
        writeFile(QString());   // the keyring holds it now; no copy stays on disk
        return;
    }
    writeFile(password);
}

} // namespace kestrum::Secrets
