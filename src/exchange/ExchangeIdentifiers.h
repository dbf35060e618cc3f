#pragma once
// The two identifier sources of the exchange engines: the open cabinet's own generators (files
// and cabinets imported into it, so later captures never reuse an identifier) and a TTallyx for
// another cabinet that a folder tree is copied into.

#include "exchange/IdentifierSource.h"

namespace kestrum {

class TdmData;
class TTallyx;

class TOpenCabinetIds : public IIdentifierSource
{
public:
    explicit TOpenCabinetIds(TdmData &data) : m_data(data) {}
    int nextFolderId() override;
    int nextDocumentId() override;
    int nextResourceId() override;

private:
    TdmData &m_data;
};

class TTargetCabinetIds : public IIdentifierSource
{
public:
    explicit TTargetCabinetIds(TTallyx &tallyx) : m_tallyx(tallyx) {}
    int nextFolderId() override;
    int nextDocumentId() override;
    int nextResourceId() override;

private:
    TTallyx &m_tallyx;
};

} // namespace kestrum
