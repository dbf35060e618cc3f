#pragma once
// Where the routines that append folders, documents and resources take the identifiers of the
// rows they write. Every identifier is taken inside the writing connection's write transaction
// (see ThreadIDGenerator.h), so any number of processes can write one cabinet at once.

#include "ThreadIDGenerator.h"

namespace kestrum {

class Connection;

class IIdentifierSource
{
public:
    virtual ~IIdentifierSource() = default;
    virtual int nextFolderId() = 0;
    virtual int nextDocumentId() = 0;
    virtual int nextResourceId() = 0;
};

// Identifiers for the rows WRITER appends, from generators that outlive it: the open cabinet's
// own (TdmData::identifiers), so later captures never reuse them.
class TCabinetIds : public IIdentifierSource
{
public:
    TCabinetIds(Connection &writer, TThreadIDGenerator &folders, TThreadIDGenerator &documents,
                TThreadIDGenerator &resources)
        : m_writer(writer), m_folders(folders), m_documents(documents), m_resources(resources)
    {
    }
    int nextFolderId() override { return m_folders.next(m_writer); }
    int nextDocumentId() override { return m_documents.next(m_writer); }
    int nextResourceId() override { return m_resources.next(m_writer); }

private:
    Connection &m_writer;
    TThreadIDGenerator &m_folders;
    TThreadIDGenerator &m_documents;
    TThreadIDGenerator &m_resources;
};

} // namespace kestrum
