// The file list: rows addressed by number, check marks as check states, and rows put in a new
// order (or merged with a fresh scan) without the selection leaving its file.
#include "widgets/file_list_widget.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace markora {
namespace {

// Builds unlabelled rows in the order given. The paths go through fromLatin1, so keep them to
// plain ASCII.
std::vector<FileRow> rowsOf(std::initializer_list<const char*> paths)
{
    std::vector<FileRow> rows;
    for (const char* path : paths)
        rows.push_back({QString::fromLatin1(path), false});
    return rows;
}

TEST(FileListWidgetTest, RowsShowPathTooltipAndCheckMarkAndAreSelectableOnly)
{
    FileListWidget list;
    list.files()->setRows({{QStringLiteral("/d/a.png"), true}, {QStringLiteral("/d/b.png"), false}});
    const QAbstractItemModel* model = list.model();
    ASSERT_EQ(list.count(), 2);
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = model->index(row, 0);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), list.path(row));
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), list.path(row));
        // The flags are compared as a whole: a row that became editable, draggable or checkable by
        // the user would fail here. The check mark is only shown, and it changes through
        // setLabelled.
        EXPECT_EQ(model->flags(index), Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    EXPECT_EQ(model->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(list.checkState(1), Qt::Unchecked);

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    list.files()->setLabelled(1, true);
    list.files()->setLabelled(1, true); // no change, no signal
    EXPECT_EQ(list.checkState(1), Qt::Checked);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(list.files()->rowOf(QStringLiteral("/d/b.png")), 1);
    // An unknown path gives -1 and not an error.
    EXPECT_EQ(list.files()->rowOf(QStringLiteral("/d/c.png")), -1);
}

TEST(FileListWidgetTest, RearrangedRowsKeepTheSelectionOnItsFileWithoutReportingIt)
{
    // One rearrangement, applied to a fresh list that starts as d, c, b, a with c.png selected in
    // row 1.
    struct Case
    {
        const char* what;
        std::vector<FileRow> after;
        int currentAfter; // -1: the selected file is gone
    };
    // In the first two cases c.png moves from row 1 to row 2, once by sorting and once because two
    // new files come before it while its old neighbours go. The last two drop it, with and without
    // other rows remaining.
    const Case cases[] = {
        {"sorted", rowsOf({"/d/a.png", "/d/b.png", "/d/c.png", "/d/d.png"}), 2},
        {"files added before and removed", rowsOf({"/d/0.png", "/d/00.png", "/d/c.png", "/d/e.png"}), 2},
        {"the selected file removed", rowsOf({"/d/a.png", "/d/b.png", "/d/d.png"}), -1},
        {"nothing left", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileListWidget list;
        list.files()->setRows(rowsOf({"/d/d.png", "/d/c.png", "/d/b.png", "/d/a.png"}));
        // The spy is attached before the selection is made, so the count of 1 below comes from
        // setCurrentRow alone, and a further report during the rearrangement would raise it to 2.
        QSignalSpy reported(&list, &FileListWidget::rowSelectionChanged);
        list.setCurrentRow(1); // c.png
        EXPECT_EQ(reported.count(), 1);
        ASSERT_EQ(list.path(list.currentRow()), QStringLiteral("/d/c.png"));

        list.files()->rearrangeRows(c.after);
        EXPECT_EQ(list.files()->paths().size(), static_cast<int>(c.after.size()));
        EXPECT_EQ(list.currentRow(), c.currentAfter);
        // The current row and the selection are separate states in Qt, so both have to follow the
        // file.
        const QModelIndexList selected = list.selectionModel()->selectedRows();
        if (c.currentAfter >= 0) {
            ASSERT_EQ(selected.size(), 1);
            EXPECT_EQ(list.path(selected.first().row()), QStringLiteral("/d/c.png"));
            // The same file stays selected: nothing to report.
            EXPECT_EQ(reported.count(), 1);
        } else {
            EXPECT_TRUE(selected.isEmpty());
        }

        // The selection still reports what a user does after the rearrangement.
        if (list.count() > 0) {
            list.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
            // The count is taken afresh because the case of the removed file sets no expectation
            // on what was reported until now. In every case with rows left, row 0 is not the
            // selected one, so the click is a real change and must add exactly one report.
            const int before = reported.count();
            QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRowRect(0).center());
            EXPECT_EQ(list.currentRow(), 0);
            EXPECT_EQ(reported.count(), before + 1);
        }
    }
}

TEST(FileListWidgetTest, AppendedRowsLeaveTheCurrentRowAndAResetClearsIt)
{
    FileListWidget list;
    list.files()->appendRows(rowsOf({"/d/b.png"}));
    list.setCurrentRow(0);
    list.files()->appendRows(rowsOf({"/d/c.png", "/d/a.png"}));
    // Appending nothing is allowed and must leave rows and selection alone.
    list.files()->appendRows({});
    EXPECT_EQ(list.files()->paths(), (QStringList{"/d/b.png", "/d/c.png", "/d/a.png"}));
    EXPECT_EQ(list.currentRow(), 0);

    // The new rows contain the file that was current, yet setRows still clears the selection. Use
    // rearrangeRows where the selection has to survive.
    list.files()->setRows(rowsOf({"/d/b.png"}));
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
    // A row beyond the end gives an empty path.
    EXPECT_EQ(list.path(5), QString());
}

} // namespace
} // namespace markora
