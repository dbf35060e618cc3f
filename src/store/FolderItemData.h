#pragma once
// The record every folder tree node carries: the folder's identifier, its property code and its
// name (the language text for the system folders at the top, otherwise the stored name).

#include <QString>

namespace kestrum {

struct TFolderItemData
{
    int id = 0;
    int property = 0;
    QString name;

    bool operator==(const TFolderItemData &other) const = default;
};

// Folder identifiers with a fixed meaning.
namespace FolderId {
constexpr int NewlyCollected = 1;
constexpr int Favorites = 2;
constexpr int RecycleBin = 3;
constexpr int DailyReload = 4;
constexpr int FirstUser = 11;
} // namespace FolderId

// Folders 1, 2 and 3 cannot be renamed, moved or deleted.
inline bool isProtectedFolder(int id)
{
    return id == FolderId::NewlyCollected || id == FolderId::Favorites || id == FolderId::RecycleBin;
}

} // namespace kestrum
