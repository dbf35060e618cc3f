#pragma once
// Identifiers for a second cabinet that an export writes into, for one run. Like the open
// cabinet's generators it takes each one under the target's write lock and never wraps past
// 2147483647; folders start at 12 at least (the open cabinet's generator starts at 11).

#include "IdentifierSource.h"

namespace kestrum {

class TTallyx : public IIdentifierSource
{
public:
    explicit TTallyx(Connection &target) : m_target(target) {}

    int nextFolderId() override { return m_folders.next(m_target); }
    int nextDocumentId() override { return m_documents.next(m_target); }
    int nextResourceId() override { return m_resources.next(m_target); }

private:
    Connection &m_target;
    TThreadIDGenerator m_folders{12, IdKind::Folder};
    TThreadIDGenerator m_documents{1, IdKind::Document};
    TThreadIDGenerator m_resources{1, IdKind::Resource};
};

} // namespace kestrum
