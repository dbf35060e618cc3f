#include "store/DocListModel.h"

#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "store/DocFunctions.h"

#include <algorithm>

namespace kestrum {

TDocListModel::TDocListModel(QObject *parent) : QAbstractTableModel(parent) {}

int TDocListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int TDocListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

static QString labelName(int label)
{
    if (TGlobal::exists())
        return TGlobal::instance().label(label).name;
    return QStringLiteral("Label%1").arg(label);
}

QVariant TDocListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const TDocItemData &d = m_rows[static_cast<size_t>(index.row())];
    if (role == DocIdRole)
        return d.docId;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case ColTitle: return d.title;
        case ColFormat: return DocFunctions::formatName(d.format);
        case ColLabel: return labelName(d.label);
        case ColSize: return TGlobal::sizeText(d.size);
        case ColCreated: return dateTimeText(fromOleDate(d.created));
        case ColAuthor: return d.author;
        default: return {};
        }
    }
    if (role == SortRole) {
        switch (index.column()) {
        case ColTitle: return d.title;
        case ColRead: return d.read;
        case ColFormat: return d.format;
        case ColNote: return d.hasNote;
        case ColLabel: return d.label;
        case ColSize: return d.size;
        // Whole seconds, so rows stored within one second compare equal.
        case ColCreated: return static_cast<qint64>(d.created * 86400.0);
        case ColAuthor: return d.author;
        default: return {};
        }
    }
    return {};
}

QVariant TDocListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char16_t *const headers[ColumnCount] = {
        u"标题", u"阅读", u"类型", u"备注", u"标签", u"大小", u"创建时间", u"作者"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf16(headers[section]);
}

const TDocItemData &TDocListModel::item(int row) const
{
    return m_rows.at(static_cast<size_t>(row));
}

void TDocListModel::setItem(int row, const TDocItemData &data)
{
    m_rows.at(static_cast<size_t>(row)) = data;
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int TDocListModel::rowOfDoc(int docId) const
{
    for (int i = 0; i < count(); ++i)
        if (m_rows[static_cast<size_t>(i)].docId == docId)
            return i;
    return -1;
}

void TDocListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_selectedAt.clear();
    m_focus = -1;
    endResetModel();
    Q_EMIT selectionChanged();
}

int TDocListModel::append(const TDocItemData &data)
{
    const int row = count();
    beginInsertRows({}, row, row);
    m_rows.push_back(data);
    m_selectedAt.push_back(0);
    endInsertRows();
    return row;
}

void TDocListModel::appendRows(std::vector<TDocItemData> rows)
{
    if (rows.empty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    if (m_rows.empty()) {
        m_rows = std::move(rows);
    } else {
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    m_selectedAt.resize(m_rows.size(), 0);
    endInsertRows();
}

void TDocListModel::removeRow(int row)
{
    if (row < 0 || row >= count())
        return;
    const bool wasSelected = m_selectedAt[static_cast<size_t>(row)] != 0;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    m_selectedAt.erase(m_selectedAt.begin() + row);
    if (m_focus == row)
        m_focus = -1;
    else if (m_focus > row)
        --m_focus;
    endRemoveRows();
    if (wasSelected)
        Q_EMIT selectionChanged();
}

void TDocListModel::select(int row, bool selected)
{
    if (row < 0 || row >= count())
        return;
    quint64 &at = m_selectedAt[static_cast<size_t>(row)];
    if ((at != 0) == selected)
        return;
    at = selected ? ++m_tick : 0;
    Q_EMIT selectionChanged();
}

void TDocListModel::selectOnly(int row)
{
    std::fill(m_selectedAt.begin(), m_selectedAt.end(), 0);
    if (row >= 0 && row < count()) {
        m_selectedAt[static_cast<size_t>(row)] = ++m_tick;
        m_focus = row;
    }
    Q_EMIT selectionChanged();
}

void TDocListModel::clearSelection()
{
    std::fill(m_selectedAt.begin(), m_selectedAt.end(), 0);
    Q_EMIT selectionChanged();
}

bool TDocListModel::isSelected(int row) const
{
    return row >= 0 && row < count() && m_selectedAt[static_cast<size_t>(row)] != 0;
}

QList<int> TDocListModel::selectedRows() const
{
    QList<int> rows;
    for (int i = 0; i < count(); ++i)
        if (m_selectedAt[static_cast<size_t>(i)] != 0)
            rows.append(i);
    std::sort(rows.begin(), rows.end(), [this](int a, int b) {
        return m_selectedAt[static_cast<size_t>(a)] < m_selectedAt[static_cast<size_t>(b)];
    });
    return rows;
}

int TDocListModel::selectedCount() const
{
    return static_cast<int>(std::count_if(m_selectedAt.begin(), m_selectedAt.end(), [](quint64 t) { return t != 0; }));
}

void TDocListModel::setFocusRow(int row)
{
    m_focus = (row >= 0 && row < count()) ? row : -1;
}

} // namespace kestrum
