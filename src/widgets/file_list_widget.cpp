#include "widgets/file_list_widget.h"

#include <QItemSelectionModel>

namespace markora {

FileListWidget::FileListWidget(QWidget* parent)
    : QListView(parent)
    , _files(new FileListModel(this))
{
    setModel(_files);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The selection model takes the model's layout change first (it connected first) and may
    // report its ranges again while the guard is up.
    connect(_files, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { _rearranging = true; });
    connect(_files, &QAbstractItemModel::layoutChanged, this, [this] { _rearranging = false; });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!_rearranging)
            emit rowSelectionChanged();
    });
}

QString FileListWidget::path(int row) const
{
    return row >= 0 && row < count() ? _files->row(row).path : QString();
}

Qt::CheckState FileListWidget::checkState(int row) const
{
    return row >= 0 && row < count() && _files->row(row).labelled ? Qt::Checked : Qt::Unchecked;
}

int FileListWidget::currentRow() const
{
    return currentIndex().row();
}

void FileListWidget::setCurrentRow(int row)
{
    selectionModel()->setCurrentIndex(_files->index(row), QItemSelectionModel::ClearAndSelect);
}

QRect FileListWidget::visualRowRect(int row) const
{
    return visualRect(_files->index(row));
}

} // namespace markora
