// A stand-in for an outside program that loads libtallyx.so: it loads the library given as its
// argument and answers one line per command read from standard input:
//   init<TAB>path<TAB>password   -> InitIDs's result
//   folder | doc | res           -> the identifier
//   burst N                      -> N document identifiers on one line
//   close                        -> unloads the library
//   findvfs NAME                 -> 1 or 0: whether SQLite knows a VFS of that name
//   quit                         -> ends
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <sqlite3.h>
#include <string>

namespace {

using InitFn = int (*)(const char *, const char *);
using GetFn = std::int32_t (*)();

template <typename F>
F symbol(void *library, const char *name)
{
    void *address = ::dlsym(library, name);
    if (!address) {
        std::cerr << "missing export " << name << "\n";
        std::exit(3);
    }
    return reinterpret_cast<F>(address);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: tallyx_probe LIBRARY\n";
        return 2;
    }
    void *library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::cerr << ::dlerror() << "\n";
        return 3;
    }
    auto initIds = symbol<InitFn>(library, "InitIDs");
    auto folderId = symbol<GetFn>(library, "GetFolderID");
    auto docId = symbol<GetFn>(library, "GetDocID");
    auto resId = symbol<GetFn>(library, "GetResID");

    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("init\t", 0) == 0) {
            const std::string rest = line.substr(5);
            const std::size_t tab = rest.find('\t');
            const std::string path = rest.substr(0, tab);
            const std::string password = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
            std::cout << initIds(path.c_str(), password.c_str()) << std::endl;
        } else if (line == "folder") {
            std::cout << folderId() << std::endl;
        } else if (line == "doc") {
            std::cout << docId() << std::endl;
        } else if (line == "res") {
            std::cout << resId() << std::endl;
        } else if (line.rfind("burst ", 0) == 0) {
            const long n = std::strtol(line.c_str() + 6, nullptr, 10);
            for (long i = 0; i < n; ++i)
                std::cout << docId() << (i + 1 < n ? " " : "");
            std::cout << std::endl;
        } else if (line == "close") {
            ::dlclose(library);
            library = nullptr;
            std::cout << "closed" << std::endl;
        } else if (line.rfind("findvfs ", 0) == 0) {
            // Walks SQLite's whole VFS list, touching every registered name.
            std::cout << (sqlite3_vfs_find(line.c_str() + 8) ? 1 : 0) << std::endl;
        } else if (line == "quit") {
            break;
        } else {
            std::cout << "?" << std::endl;
        }
    }
    return 0;
}
