/*
 * Wraps the engine's document rows in a sorting proxy that supplies icons, label colours, the
 * editable title and drag data, and leaves every other role to the source model. Sorting uses the
 * model's SortRole case-sensitively and runs again whenever the rows change. Renames and drag
 * payloads go through the renameHook and dragHook set by the owner; with either hook unset, edits
 * are refused and drags carry nothing. Each proxy index is mapped to its source row before the
 * engine item is read.
 */
#include "DocListProxy.h"

#include "common/Icons.h"
#include "core/Global.h"
#include "store/DocClipboard.h"
#include "store/DocListModel.h"

#include <QColor>
#include <QMimeData>

namespace kestrum::ui {

namespace {

// Text, HTML, MHT, picture, anything else.
int kindOf(int format)
{
    switch (format) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 6: return 3;
    default: return 4;
    }
}

QColor colourOf(int value)
{
    // Unpacks a colour stored with red in the low byte, then green, then blue: 0x0000FF gives pure
    // red and 0xFF0000 pure blue.
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

// A label still at the shipped colours draws with the palette, so it stays readable on dark
// themes; a label the user coloured draws with both of its colours, which they chose together.
const TLabelEntry *colouredLabel(int label)
{
    if (!TGlobal::exists())
        return nullptr;
    const TLabelEntry &e = TGlobal::instance().label(label);
    // A default-constructed entry gives the shipped colours to compare against. Both colours must
    // match for the label to count as uncoloured.
    const TLabelEntry plain;
    return e.foreColor == plain.foreColor && e.backColor == plain.backColor ? nullptr : &e;
}

} // namespace

DocListProxy::DocListProxy(TDocListModel &rows, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_rows(rows)
{
    setSourceModel(&rows);
    setSortRole(TDocListModel::SortRole);
    setSortCaseSensitivity(Qt::CaseSensitive); // ordinal, as the titles were always compared
    // Rows appended or changed after a fill are placed by the current sort without another sort
    // call.
    setDynamicSortFilter(true);
    const char *kinds[5] = {"text-x-generic", "text-html", "package-x-generic", "image-x-generic", "unknown"};
    for (int i = 0; i < 5; ++i)
        m_kinds[i] = Icons::named(QLatin1String(kinds[i]));
    m_read = Icons::named(QStringLiteral("mail-read"));
    m_unread = Icons::named(QStringLiteral("mail-unread"));
    m_note = Icons::named(QStringLiteral("document-edit"));
}

int DocListProxy::docIdAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return 0;
    const QModelIndex source = mapToSource(index);
    return source.isValid() ? m_rows.item(source.row()).docId : 0;
}

QVariant DocListProxy::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DecorationRole: {
        // Three columns carry decorations: the kind icon on the title, read or unread on the read
        // column, and the note icon only when the document has a note.
        const TDocItemData &d = m_rows.item(mapToSource(index).row());
        if (index.column() == TDocListModel::ColTitle)
            return m_kinds[kindOf(d.format)];
        if (index.column() == TDocListModel::ColRead)
            return d.read ? m_read : m_unread;
        if (index.column() == TDocListModel::ColNote && d.hasNote)
            return m_note;
        return {};
    }
    case Qt::EditRole:
        return index.column() == TDocListModel::ColTitle ? m_rows.item(mapToSource(index).row()).title : QVariant();
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
        if (const TLabelEntry *e = colouredLabel(m_rows.item(mapToSource(index).row()).label))
            return colourOf(role == Qt::ForegroundRole ? e->foreColor : e->backColor);
        return {};
    default: return QSortFilterProxyModel::data(index, role);
    }
}

bool DocListProxy::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the title accepts edits, and only through the hook; without a hook the edit is refused
    // and false is returned.
    if (role != Qt::EditRole || index.column() != TDocListModel::ColTitle || !renameHook)
        return false;
    return renameHook(docIdAt(index), value.toString());
}

Qt::ItemFlags DocListProxy::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
    if (!index.isValid())
        return f;
    f |= Qt::ItemIsDragEnabled;
    if (index.column() == TDocListModel::ColTitle)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant DocListProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A column clicked for the first time sorts ascending, whatever the last one did.
    if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole)
        return static_cast<int>(Qt::AscendingOrder);
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

QStringList DocListProxy::mimeTypes() const
{
    return {TKS_CB_DOC::mimeType()};
}

// The dragged indexes are not used: the payload comes wholly from dragHook, and with no hook the
// null result means no drag starts.
QMimeData *DocListProxy::mimeData(const QModelIndexList &) const
{
    return dragHook ? dragHook() : nullptr;
}

Qt::DropActions DocListProxy::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

} // namespace kestrum::ui
