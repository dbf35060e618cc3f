// Build-time tool: turns the cabinet schema into the template file every new cabinet is copied
// from. Usage: make_template SCHEMA.sql OUTPUT.tcb
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCHEMA.sql OUTPUT.tcb\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream sql;
    sql << in.rdbuf();
    const std::string output = argv[2];
    const std::string partial = output + ".part";
    std::remove(partial.c_str());
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(partial.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot create %s: %s\n", partial.c_str(), sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    char *error = nullptr;
    // The script sets the page size itself, which only works before the first table exists,
    // so it runs as it stands rather than inside a wrapping transaction.
    const std::string script = sql.str();
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK
        || sqlite3_exec(db, "VACUUM", nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "schema failed: %s\n", error ? error : "?");
        sqlite3_free(error);
        sqlite3_close(db);
        std::remove(partial.c_str());
        return 1;
    }
    sqlite3_close(db);
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::perror("rename");
        return 1;
    }
    return 0;
}
