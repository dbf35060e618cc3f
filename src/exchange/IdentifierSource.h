#pragma once
// Where an exchange engine takes the identifiers of the rows it appends. Writing into the open
// cabinet they must come from the program's own generators, so later captures never reuse them;
// writing into another cabinet a TTallyx seeded from that cabinet serves.

namespace kestrum {

class IIdentifierSource
{
public:
    virtual ~IIdentifierSource() = default;
    virtual int nextFolderId() = 0;
    virtual int nextDocumentId() = 0;
    virtual int nextResourceId() = 0;
};

} // namespace kestrum
