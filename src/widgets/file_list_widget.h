#pragma once
// The file list of the window: a list view over its own FileListModel, one line per image,
// rows of one height so the view lays out 100,000 of them without measuring each. Rows are
// addressed by number as in a list widget; the selection is single, and making a row current
// selects it.
#include "widgets/file_list_model.h"

#include <QListView>

namespace markora {

class FileListWidget : public QListView
{
    Q_OBJECT

public:
    explicit FileListWidget(QWidget* parent = nullptr);

    FileListModel* files() const { return _files; }
    int count() const { return _files->rowCount(); }
    QString path(int row) const;
    Qt::CheckState checkState(int row) const;
    /// The current row, or -1.
    int currentRow() const;
    /// Makes `row` current and the only row selected; -1 clears the current row.
    void setCurrentRow(int row);
    /// Where `row` is drawn, in viewport coordinates.
    QRect visualRowRect(int row) const;

signals:
    /// The selected rows changed: a click, a key or setCurrentRow. Rows put in a new order
    /// around the selection (FileListModel::rearrangeRows) do not count, as the same files
    /// stay selected.
    void rowSelectionChanged();

private:
    FileListModel* _files;
    bool _rearranging = false;
};

} // namespace markora
