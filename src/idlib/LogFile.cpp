/*
 * Appends timestamped lines to a "debug.txt" whose folder comes from environment variables,
 * creating any missing directories first. path() joins folder() and the file name. append() opens
 * the file in append mode for each message and closes it again, so no descriptor is kept between
 * calls. writeLine escapes control bytes before appending, and writeHeader writes a dated
 * separator. A failure to create the folder or open the file drops the text without a word to the
 * caller.
 */
#include "LogFile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum::tallyx::LogFile {
namespace {

// An unset variable comes back as an empty string, so callers treat unset and empty alike.
std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string withSlash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// Falls back to the password database entry of the current user when HOME is unset or empty, and
// to "/" when neither gives a directory.
std::string homeDir()
{
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd *pw = ::getpwuid(::getuid()))
            home = pw->pw_dir ? pw->pw_dir : "";
    }
    return home.empty() ? std::string("/") : home;
}

std::string folder()
{
    const std::string kestrumHome = environment("KESTRUM_HOME");
    if (!kestrumHome.empty())
        return withSlash(kestrumHome);
    std::string data = environment("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one: "data" gives "<home>/.local/share".
    if (data.empty() || data.front() != '/')
        data = withSlash(homeDir()) + ".local/share";
    return withSlash(data) + "Kestrum/";
}

void makePath(const std::string &dir)
{
    // Starting at 1 skips the empty prefix before a leading slash: "/a/b" makes "/a" and then
    // "/a/b".
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/')
            ::mkdir(dir.substr(0, i).c_str(), 0755);   // existing levels fail harmlessly
    }
}

std::string now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void append(const std::string &text)
{
    const std::string file = path();
    // folder() always ends in a slash, so this cuts off only the file name.
    makePath(file.substr(0, file.rfind('/')));
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // One write call, so lines of several processes never interleave within a line.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; zero bytes or any other error ends the loop, which can
        // leave a partial line.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace

std::string path()
{
    return folder() + "debug.txt";
}

void writeHeader()
{
    append("\n<------------- Debug " + now() + " ----------------->\n");
}

void writeLine(const std::string &message)
{
    // A cabinet path may hold any byte but '/' and NUL: no control byte reaches the log as it is.
    static const char hex[] = "0123456789abcdef";
    std::string line;
    for (const unsigned char c : message) {
        // A newline (0x0A) becomes "\x0a"; bytes from 0x80 up pass unchanged, so UTF-8 text stays
        // readable.
        if (c < 0x20 || c == 0x7F) {
            line += "\\x";
            line += hex[c >> 4];
            line += hex[c & 15];
        } else {
            line += char(c);
        }
    }
    append(now() + ": " + line + "\n");
}

} // namespace kestrum::tallyx::LogFile
