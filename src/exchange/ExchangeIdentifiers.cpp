/*
 * Forwards each identifier request either to the open cabinet's generators held by TdmData or to a
 * TTallyx for another cabinet; neither class keeps any state of its own beyond that reference.
 */
#include "exchange/ExchangeIdentifiers.h"

#include "store/Tallyx.h"
#include "store/dmData.h"

namespace kestrum {

int TOpenCabinetIds::nextFolderId() { return m_data.folderIds().next(); }
int TOpenCabinetIds::nextDocumentId() { return m_data.docIds().next(); }
int TOpenCabinetIds::nextResourceId() { return m_data.resIds().next(); }

int TTargetCabinetIds::nextFolderId() { return m_tallyx.nextFolder(); }
int TTargetCabinetIds::nextDocumentId() { return m_tallyx.nextDocument(); }
int TTargetCabinetIds::nextResourceId() { return m_tallyx.nextResource(); }

} // namespace kestrum
