// The file list: rows addressed by number, check marks as check states, and rows put in a new
// order (or merged with a fresh scan) without the selection leaving its file.
#include "widgets/file_list_widget.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <QScrollBar>

#include <gtest/gtest.h>

#include <random>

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
    list.files()->appendRows({});
    EXPECT_EQ(list.files()->paths(), (QStringList {"/d/b.png", "/d/c.png", "/d/a.png"}));
    EXPECT_EQ(list.currentRow(), 0);

    list.files()->setRows(rowsOf({"/d/b.png"}));
    EXPECT_EQ(list.currentRow(), -1);
    EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(list.path(5), QString());
}

TEST(FileListWidgetTest, ASearchShowsTheMatchingRowsAndTheSelectionStaysOnItsFile)
{
    struct Case
    {
        const char* filter;
        QStringList shown;
        int currentAfter; // -1: the selected file is hidden
    };
    const Case cases[] = {
        {"set1", {"/set1/a.png", "/set1/c.png", "/set12/c.png"}, 1},
        {"c.png", {"/set1/c.png", "/set12/c.png", "/set2/c.png"}, 0},
        {"set2", {"/set2/b.png", "/set2/c.png"}, -1},
        {"Set", {}, -1}, // case counts, as in a file name
        {"", {"/set1/a.png", "/set1/c.png", "/set12/c.png", "/set2/b.png", "/set2/c.png"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        FileListWidget list;
        QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        list.files()->setRows(rowsOf({"/set1/a.png", "/set1/c.png", "/set12/c.png", "/set2/b.png", "/set2/c.png"}));
        list.setCurrentRow(1);
        QSignalSpy reported(&list, &FileListWidget::rowSelectionChanged);

        list.files()->setFilter(QString::fromLatin1(c.filter));
        EXPECT_EQ(list.files()->paths(), c.shown);
        EXPECT_EQ(list.currentRow(), c.currentAfter);
        if (c.currentAfter >= 0)
            EXPECT_EQ(list.path(list.currentRow()), QStringLiteral("/set1/c.png"));
        EXPECT_EQ(reported.count(), 0); // the same file, or none: nothing for the window to open
        EXPECT_EQ(list.files()->allRows().size(), 5u);
    }
}

TEST(FileListWidgetTest, UnderASearchNewRowsAndMarksReachTheViewOnlyWhereShown)
{
    FileListWidget list;
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.files()->setRows(rowsOf({"/d/cat1.png", "/d/dog1.png"}), QStringLiteral("cat"));
    list.setCurrentRow(0);
    QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);

    list.files()->appendRows(rowsOf({"/d/dog2.png", "/d/cat2.png", "/d/dog3.png", "/d/cat3.png"}));
    list.files()->appendRows(rowsOf({"/d/dog4.png"})); // nothing shown: nothing announced
    EXPECT_EQ(list.files()->paths(), (QStringList {"/d/cat1.png", "/d/cat2.png", "/d/cat3.png"}));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(list.currentRow(), 0);

    // A hidden row's mark is kept for when it shows; a shown row's mark reaches its row.
    list.files()->setLabelledAt(1, true); // dog1
    EXPECT_EQ(changed.count(), 0);
    list.files()->setLabelledAt(3, true); // cat2, shown second
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(list.checkState(1), Qt::Checked);
    list.files()->setLabelled(2, true); // cat3, by its shown row
    EXPECT_TRUE(list.files()->allRows()[5].labelled);

    list.files()->setFilter(QStringLiteral("dog"));
    EXPECT_EQ(list.files()->paths(), (QStringList {"/d/dog1.png", "/d/dog2.png", "/d/dog3.png", "/d/dog4.png"}));
    EXPECT_EQ(list.checkState(0), Qt::Checked);
    EXPECT_EQ(list.checkState(1), Qt::Unchecked);

    // Rows put in a new order are shown through the search in force.
    list.setCurrentRow(2); // dog3
    list.files()->rearrangeRows(rowsOf({"/d/dog3.png", "/d/cat1.png", "/d/dog1.png"}));
    EXPECT_EQ(list.files()->paths(), (QStringList {"/d/dog3.png", "/d/dog1.png"}));
    EXPECT_EQ(list.path(list.currentRow()), QStringLiteral("/d/dog3.png"));

    // Names beyond ASCII match by their characters, each row once however often it matches.
    list.files()->setRows({{QStringLiteral("/图片/猫猫.png"), false}, {QStringLiteral("/图片/狗.png"), false},
                              {QStringLiteral("/x/猫.png"), false}},
        QStringLiteral("猫"));
    EXPECT_EQ(list.files()->paths(), (QStringList {QStringLiteral("/图片/猫猫.png"), QStringLiteral("/x/猫.png")}));
    list.files()->setFilter(QStringLiteral("片/"));
    EXPECT_EQ(list.files()->paths(), (QStringList {QStringLiteral("/图片/猫猫.png"), QStringLiteral("/图片/狗.png")}));
    list.files()->setFilter(QString(QChar(0)));
    EXPECT_EQ(list.count(), 0); // no name holds a NUL, and the ends of names do not count
}

/// The paths of `rows` that hold `text`, as QString::contains says.
QStringList containing(const std::vector<FileRow>& rows, const QString& text)
{
    QStringList kept;
    for (const FileRow& row : rows)
        if (row.path.contains(text))
            kept << row.path;
    return kept;
}

TEST(FileListWidgetTest, ASearchFindsWhatContainsFindsAtEveryPlaceInTheNames)
{
    // Names of every length up to 70 bytes from a small alphabet (so that first and last bytes
    // of a text agree often without the text matching), searched for texts of 1 to 20
    // characters taken from them at every offset and for texts found nowhere.
    std::mt19937 random(5);
    const QString alphabet = QStringLiteral("aab/.1é图");
    std::vector<FileRow> rows;
    for (int i = 0; i < 300; ++i) {
        QString path;
        const int length = 1 + static_cast<int>(random() % 70);
        while (path.size() < length)
            path += alphabet[static_cast<int>(random() % alphabet.size())];
        rows.push_back({path, false});
    }
    FileListWidget list;
    list.files()->setRows(rows);
    QStringList texts {QStringLiteral("zz"), QStringLiteral("a\u00e9z"), QStringLiteral("/")};
    for (int i = 0; i < 200; ++i) {
        const QString& path = rows[random() % rows.size()].path;
        const int at = static_cast<int>(random() % path.size());
        texts << path.mid(at, 1 + static_cast<int>(random() % 20));
    }
    texts << rows.back().path << rows.back().path.right(1) << rows.back().path + "a"; // up to the buffer's end
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        list.files()->setFilter(text);
        EXPECT_EQ(list.files()->paths(), containing(rows, text));
    }
}

TEST(FileListWidgetTest, ReorderedRowsKeepTheirSearchTheSelectionAndTheModelsSignals)
{
    FileListWidget list;
    QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const std::vector<FileRow> rows
        = rowsOf({"/d/img10.png", "/d/a/img2.png", "/d/img1.png", "/d/b/img3.png", "/d/img22.png"});
    list.files()->setRows(rows, QStringLiteral("img2"));
    list.setCurrentRow(1); // img22
    QSignalSpy reported(&list, &FileListWidget::rowSelectionChanged);

    list.files()->reorderRows({2, 1, 3, 0, 4});
    EXPECT_EQ(list.files()->paths(), (QStringList {"/d/a/img2.png", "/d/img22.png"}));
    EXPECT_EQ(list.path(list.currentRow()), QStringLiteral("/d/img22.png"));
    EXPECT_EQ(reported.count(), 0);

    // Each row keeps its own searchable text in its new place.
    std::vector<FileRow> reordered {rows[2], rows[1], rows[3], rows[0], rows[4]};
    for (const QString& text :
        {QStringLiteral("img1"), QStringLiteral("/d/"), QStringLiteral("b/img3"), QStringLiteral("png/"), QString()}) {
        list.files()->setFilter(text);
        EXPECT_EQ(list.files()->paths(), containing(reordered, text)) << text.toStdString();
    }
}

TEST(FileListWidgetTest, AMillionRowsAreLaidOutAtOnceAndReachedByKeysClicksAndScrolling)
{
    std::vector<FileRow> rows;
    rows.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        rows.push_back({QStringLiteral("/d/img%1.png").arg(i), i % 3 == 0});
    FileListWidget list;
    list.resize(300, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.files()->setRows(std::move(rows));
    const int height = list.visualRowRect(0).height();
    ASSERT_GT(height, 0);
    EXPECT_EQ(list.visualRowRect(1).top(), list.visualRowRect(0).top() + height);
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 1000000 * height - list.viewport()->height());

    list.setFocus();
    QTest::keyClick(&list, Qt::Key_End);
    EXPECT_EQ(list.currentRow(), 999999);
    EXPECT_TRUE(list.viewport()->rect().contains(list.visualRowRect(999999)));
    QTest::keyClick(&list, Qt::Key_PageUp);
    const int page = list.viewport()->height() / height;
    EXPECT_EQ(list.currentRow(), 999999 - page);
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(list.currentRow(), 999998 - page);
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(list.visualRowRect(0).top(), 0);

    // A search that keeps one row in ten shows and lays out only those.
    list.files()->setFilter(QStringLiteral("0.png"));
    EXPECT_EQ(list.count(), 100000);
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 100000 * height - list.viewport()->height());
    list.verticalScrollBar()->setValue(50000 * height);
    const QModelIndex clicked = list.indexAt(QPoint(10, height / 2));
    ASSERT_EQ(clicked.row(), 50000);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRowRect(50000).center());
    EXPECT_EQ(list.path(list.currentRow()), QStringLiteral("/d/img500000.png"));
    EXPECT_EQ(list.checkState(list.currentRow()), Qt::Unchecked);
    EXPECT_EQ(list.checkState(list.currentRow() + 1), Qt::Checked); // img500010
    EXPECT_FALSE(list.indexAt(QPoint(10, -1)).isValid());
}

} // namespace
} // namespace markora
