#pragma once
// Reads the largest folder, document and resource identifiers of a cabinet, with nothing but
// the SQLite C API, so that the library stays free of Qt.

#include <cstdint>
#include <string>

namespace kestrum::tallyx {

struct CabinetMaxima
{
    std::int64_t folder = 0;     // 0 for an empty table
    std::int64_t document = 0;
    std::int64_t resource = 0;
};

enum class ReadResult { Ok, DatabaseError, PasswordError, NotAnInteger };

// Opens the cabinet without writing to it (a protected one through the encrypting layer with
// the password), reads the three maxima and closes it. On failure *error holds the reason, never the password.
ReadResult readCabinetMaxima(const std::string &path, const char *password, CabinetMaxima *out,
                             std::string *error);

} // namespace kestrum::tallyx
