// Opening any file as a cabinet: the kind of file, the open, the layout checks and a read of the
// folder tree. The file is never changed by a refused open, so each run starts from the input.
#include "FuzzInput.h"
#include "core/Error.h"
#include "store/CabinetFile.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/dmData.h"

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::scratchFile(fuzz::bytes(data, size), QStringLiteral("input.cbt"));
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    QFile::remove(path + QStringLiteral("-journal"));
    if (classifyCabinetFile(path) != CabinetFileKind::Plain)
        return 0;   // a protected file needs its password: key derivation is far too slow here
    Connection connection;
    try {
        TdmData::openDatabaseFile(connection, path, QString(), nullptr,
                                  [&](Connection &c) { TdmData::checkCabinet(c, path); });
        Statement st(connection, QStringLiteral("SELECT FDirID, FPDirID, FDirName FROM TDirectory"));
        while (st.step())
            st.textValue(2);
    } catch (const Error &) {
    }
    return 0;
}
