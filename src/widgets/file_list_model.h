#pragma once
// The rows of the file list: one image path each, with a check mark when its label file
// exists. The rows live in one plain vector, so that a folder of 100,000 images is refilled,
// appended to or put in order in one step instead of one item object per row.
#include <QAbstractListModel>
#include <QString>
#include <QStringList>

#include <vector>

namespace markora {

/// One image of the file list and whether its label file exists.
struct FileRow
{
    QString path;
    bool labelled = false;
    QString text; ///< shown instead of the path when set (a video frame's row)
};

class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    /// The path (or the row's own text) as text, the path as tooltip; the check mark as check state.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /// Selectable and enabled only: the user neither edits, drags nor ticks a row.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const std::vector<FileRow>& rows() const { return _rows; }
    /// The paths of all rows, first to last.
    QStringList paths() const;
    /// The first row holding exactly `path`, or -1.
    int rowOf(const QString& path) const;
    /// How many rows hold exactly `path`.
    int countOf(const QString& path) const;

    /// Replaces every row; views drop their selection and current row.
    void setRows(std::vector<FileRow> rows);
    void appendRows(std::vector<FileRow> rows);
    /// Replaces every row as one change of layout: the selection and the current row stay on
    /// their paths (and are dropped where their path is gone).
    void rearrangeRows(std::vector<FileRow> rows);
    void setLabelled(int row, bool labelled);
    void clear();

private:
    std::vector<FileRow> _rows;
};

} // namespace markora
