/*
 * Keeps the rows of a document list in a vector and shows them to Qt views as a flat table, one
 * TDocItemData per row and one field per column. The display role turns fields into text (format
 * name, label name, size text, date text), while SortRole returns raw numbers or text so that
 * sorting compares values rather than their display. Every change goes through
 * QAbstractTableModel's begin/end calls, so attached views and selection models follow each
 * insertion, removal and reset. Header titles start from defaultHeaderTitles and are replaced one
 * at a time through setHeaderData.
 */
#include "store/DocListModel.h"

#include "core/Global.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "store/DocFunctions.h"

#include <QSet>

namespace kestrum {

TDocListModel::TDocListModel(QObject *parent) : QAbstractTableModel(parent), m_headers(defaultHeaderTitles()) {}

int TDocListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a view is asking for a row's children; the table is flat, so only the
    // invisible root has rows.
    return parent.isValid() ? 0 : count();
}

int TDocListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

static QString labelName(int label)
{
    // Without a TGlobal instance the label's configured name cannot be read, so label 3 shows as
    // "Label3".
    if (TGlobal::exists())
        return TGlobal::instance().label(label).name;
    return QStringLiteral("Label%1").arg(label);
}

QVariant TDocListModel::data(const QModelIndex &index, int role) const
{
    // This bounds check guards the unchecked vector index on the next line.
    if (!index.isValid() || index.row() >= count())
        return {};
    const TDocItemData &d = m_rows[static_cast<size_t>(index.row())];
    if (role == DocIdRole)
        return d.docId;
    // ColRead and ColNote have no display text: they fall to the default case and return an empty
    // QVariant, while SortRole still gives them values.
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
    // An out-of-range section returns an empty value here, before at() could assert.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return m_headers.at(section);
}

QStringList TDocListModel::defaultHeaderTitles()
{
    return {QStringLiteral("标题"), QStringLiteral("阅读"), QStringLiteral("类型"), QStringLiteral("备注"),
            QStringLiteral("标签"), QStringLiteral("大小"), QStringLiteral("创建时间"), QStringLiteral("作者")};
}

bool TDocListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
        || section >= ColumnCount)
        return false;
    const QString title = value.toString();
    // Headers are repainted only when a title really changes, but the call reports success either
    // way.
    if (m_headers.at(section) != title) {
        m_headers[section] = title;
        Q_EMIT headerDataChanged(Qt::Horizontal, section, section);
    }
    return true;
}

const TDocItemData &TDocListModel::item(int row) const
{
    // std::vector::at throws std::out_of_range for a bad row instead of reading past the end.
    return m_rows.at(static_cast<size_t>(row));
}

void TDocListModel::setItem(int row, const TDocItemData &data)
{
    // A bad row throws here, before any signal is emitted.
    m_rows.at(static_cast<size_t>(row)) = data;
    // Covers the whole row, from the first column to the last, because any field may have changed.
    Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int TDocListModel::rowOfDoc(int docId) const
{
    // A linear scan, so a document listed twice is found at its first row.
    for (int i = 0; i < count(); ++i)
        if (m_rows[static_cast<size_t>(i)].docId == docId)
            return i;
    return -1;
}

int TDocListModel::docIdAt(int row) const
{
    return row >= 0 && row < count() ? m_rows[static_cast<size_t>(row)].docId : 0;
}

void TDocListModel::clear()
{
    // A reset rather than row removals: views drop their selection and rebuild at once.
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int TDocListModel::append(const TDocItemData &data)
{
    // The new row's index is the old count.
    const int row = count();
    beginInsertRows({}, row, row);
    m_rows.push_back(data);
    endInsertRows();
    return row;
}

void TDocListModel::appendRows(std::vector<TDocItemData> rows)
{
    if (rows.empty())
        return;
    const int first = count();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    // An empty list takes over the whole vector by move instead of inserting element by element.
    if (m_rows.empty()) {
        m_rows = std::move(rows);
    } else {
        m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    endInsertRows();
}

void TDocListModel::removeRow(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void TDocListModel::removeDocs(const QList<int> &docIds)
{
    // A set turns each row's membership test into a hash lookup rather than a scan of DOCIDS.
    const QSet<int> gone(docIds.cbegin(), docIds.cend());
    // From the bottom up, joining neighbouring rows into one removal, so a view keeps its
    // selection and scroll position for the rows that stay.
    for (int last = count() - 1; last >= 0; --last) {
        if (!gone.contains(m_rows[static_cast<size_t>(last)].docId))
            continue;
        int first = last;
        while (first > 0 && gone.contains(m_rows[static_cast<size_t>(first - 1)].docId))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        // The next --last moves to the row just above the removed block. Example: ids [5,7,8,9]
        // with {7,8} gone: last=2, first=1, rows 1..2 are removed in one signal, then row 0 (id 5)
        // is checked and kept.
        last = first;
    }
}

} // namespace kestrum
