// The edit journal seen from the real window: every change is journalled, a clean save and a
// discard remove the journal, and the next window offers what an ended session left unsaved.
#include "document_helpers.h"

#include "core/edit_journal.h"
#include "core/shape_record.h"
#include "support/shape_records.h"
#include "widgets/label_list_widget.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>

namespace markora::test {
namespace {

// Filled in by the modal callback and read by the test afterwards. While `seen` is false no
// message box has come up, so the other fields mean nothing yet.
struct Seen
{
    QString text;
    QStringList buttons;
    bool seen = false;
};

/// Answers the next recovery question with the button titled `answer` and records its text.
std::shared_ptr<Seen> answerRecovery(const QString& answer, int timeoutMs = 5000)
{
    // Shared, because the callback runs after this function has returned: the lambda and the
    // caller each hold the record.
    auto seen = std::make_shared<Seen>();
    answerNextModal(
        [seen, answer](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                // Some other dialog is rejected so that its modal loop ends and the test cannot
                // hang; `seen` stays false and the test's own check then fails.
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                return;
            }
            seen->seen = true;
            seen->text = box->text();
            // The titles are collected before a button is clicked, since the click may close the
            // box.
            for (QAbstractButton* b : box->buttons())
                seen->buttons.append(b->text());
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == answer) {
                    b->click();
                    return;
                }
            }
            // No button carries the wanted title: the box is closed all the same, with `seen` and
            // the titles recorded for the test to judge.
            box->reject();
        },
        timeoutMs);
    return seen;
}

// Every test starts with a closed session behind it: a.png with one square saved in a.json, and no
// journal.
class JournalTest : public WindowTest
{
protected:
    void SetUp() override
    {
        config = defaultConfig();
        // Two flags, so that makeChanges has an item(1) to tick.
        config["flags"] = Json::array({"night", "blurred"});
        image = writeImage(QDir(workDir()).filePath(QStringLiteral("a.png")), 400, 300);
        labelPath = QDir(workDir()).filePath(QStringLiteral("a.json"));
        // A saved starting point: one square.
        auto w = open();
        // Each answer is set up before the call that opens its dialog, because that call does not
        // return until the dialog is closed.
        answerLabelDialog(QStringLiteral("square"));
        drawPolygon(*w, {{10, 10}, {60, 10}, {60, 60}, {10, 60}});
        w->setEditMode();
        answerFileDialog(labelPath);
        w->saveFile();
        ASSERT_TRUE(QFileInfo::exists(labelPath));
        ASSERT_FALSE(QFileInfo::exists(journalPath())) << "a clean save leaves no journal";
        saved = records(*w);
    }

    // Opening the image also brings in a.json from beside it, so without a recovery the window
    // shows what SetUp stored in `saved`.
    std::unique_ptr<MainWindow> open()
    {
        auto w = makeWindow(config);
        w->resize(1000, 800);
        openAt100(*w, image);
        w->setEditMode();
        return w;
    }

    // The name comes from EditJournal itself, keyed by the image. The directory has to be the one
    // the window uses, or the checks for a missing journal would pass for nothing.
    QString journalPath() const
    {
        return EditJournal(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journal"))
            .pathFor(image);
    }

    // Copies the shapes as plain records in canvas order, so a state can still be compared after
    // later edits or after its window is gone.
    static QVector<ShapeRecord> records(MainWindow& w)
    {
        QVector<ShapeRecord> out;
        for (const ShapePtr& s : canvasOf(w)->shapes())
            out.append(toRecord(*s));
        return out;
    }

    static Json flags(MainWindow& w)
    {
        Json out = Json::object();
        QListWidget* list = flagListOf(w);
        for (int i = 0; i < list->count(); ++i)
            out[list->item(i)->text().toStdString()] = list->item(i)->checkState() == Qt::Checked;
        return out;
    }

    /// Every kind of change a session may leave unsaved: a new shape with group, a move, a flag.
    void makeChanges(MainWindow& w)
    {
        answerLabelDialog(QStringLiteral("triangle"), QStringLiteral("4"));
        drawPolygon(w, {{100, 100}, {180, 100}, {180, 170}});
        w.setEditMode();
        // The drag starts inside the square, away from its corners, so the whole shape moves by
        // (12.5, 6.25): the corner (10, 10) goes to (22.5, 16.25).
        CanvasDriver(*canvasOf(w)).drag(QPointF(35, 35), QPointF(47.5, 41.25));
        flagListOf(w)->item(1)->setCheckState(Qt::Checked);
        QCoreApplication::processEvents();
    }

    Json config;
    QString image;
    QString labelPath;
    QVector<ShapeRecord> saved;
};

TEST_F(JournalTest, EveryChangeIsInTheJournalBeforeItIsDoneAndTheSaveRemovesIt)
{
    auto w = open();
    // Taken before the first change, since a replay needs the state the journal starts from.
    const JournalState opened {records(*w), flags(*w)};
    // What the journal leads to from the document as opened.
    const auto journalled = [this, &opened] {
        // Read from disk on each call. The result is empty both when there is no readable journal
        // and when its changes cannot be replayed on `opened`.
        const std::optional<JournalFound> found = EditJournal::read(journalPath());
        return found ? found->replay(opened) : std::nullopt;
    };
    makeChanges(*w);
    std::optional<JournalState> replayed = journalled();
    ASSERT_TRUE(replayed);
    EXPECT_TRUE(sameRecords(replayed->shapes, records(*w)));
    EXPECT_EQ(replayed->flags, flags(*w));
    EXPECT_FALSE(EditJournal::read(journalPath())->whole) << "the changes follow the label file; no copy of it";

    // Undo and redo change what is on screen, so they are journalled too.
    for (QAction* action : {action(w, "undo"), action(w, "undo"), action(w, "redo")}) {
        action->trigger();
        replayed = journalled();
        ASSERT_TRUE(replayed);
        EXPECT_TRUE(sameRecords(replayed->shapes, records(*w))) << action->text().toStdString();
    }

    w->saveFile();
    EXPECT_FALSE(showsUnsaved(w));
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
    // The next changes follow the file just saved.
    const JournalState savedNow {records(*w), flags(*w)};
    // The grab point (47.5, 41.25) is inside the square both where it was saved, 10 to 60 each
    // way, and where makeChanges moved it, 22.5 to 72.5 by 16.25 to 66.25. It therefore hits
    // whichever of the two the undo and redo left.
    CanvasDriver(*canvasOf(w)).drag(QPointF(47.5, 41.25), QPointF(30, 30));
    const std::optional<JournalFound> found = EditJournal::read(journalPath());
    ASSERT_TRUE(found);
    // The base ties the journal to one version of the label file: its path, its stamp and the
    // number of shapes the changes start from.
    EXPECT_TRUE(found->base.matches(JournalBase {labelPath, LabelFile(labelPath).stamp, savedNow.shapes.size()}));
    EXPECT_TRUE(sameRecords(found->replay(savedNow)->shapes, records(*w)));
}

TEST_F(JournalTest, AVertexDragAmongThousandsOfShapesRecordsOneShape)
{
    const QString many = QDir(workDir()).filePath(QStringLiteral("many.json"));
    Json shapes = Json::array();
    for (int i = 0; i < 3000; ++i) {
        // Squares of 4 pixels, 60 to a row in 50 rows. The last one, i = 2999, has column 59 and
        // row 49, so its first vertex is at (359, 250), where the drag below begins; its far
        // corner (363, 254) is still inside the image.
        const double x = 5 + (i % 60) * 6;
        const double y = 5 + (i / 60) * 5;
        shapes.push_back({{"label", "cell"}, {"points", {{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}}},
            {"group_id", nullptr}, {"shape_type", "polygon"}, {"flags", Json::object()}});
    }
    // Height goes before width here: the image is 400 wide and 300 high.
    LabelFile().save(many, shapes, QStringLiteral("a.png"), 300, 400);
    const qint64 fileSize = QFileInfo(many).size();
    auto w = makeWindow(config);
    w->resize(1000, 800);
    openAt100(*w, many);
    w->setEditMode();
    const JournalState opened {records(*w), flags(*w)};
    ASSERT_EQ(opened.shapes.size(), 3000);

    // The last shape's first vertex, dragged; then undone.
    CanvasDriver(*canvasOf(w)).drag(QPointF(359, 250), QPointF(362, 252));
    ASSERT_TRUE(showsUnsaved(w));
    // The size after the drag is the baseline: the undo may add only its own small record, not a
    // copy of the 3000 shapes.
    const qint64 afterDrag = QFileInfo(journalPath()).size();
    EXPECT_LT(afterDrag, 1500) << "of a label file of " << fileSize << " bytes";
    trigger(w, "undo");
    EXPECT_LT(QFileInfo(journalPath()).size() - afterDrag, 500);
    const std::optional<JournalFound> found = EditJournal::read(journalPath());
    ASSERT_TRUE(found);
    ASSERT_EQ(found->changes.size(), 2);
    // The undo is the second change, and it starts at the index of the dragged shape, the last of
    // 3000.
    EXPECT_EQ(found->changes[1].first, 2999);
    EXPECT_TRUE(sameRecords(found->replay(opened)->shapes, opened.shapes));
    answerMessageBox(QMessageBox::Discard);
    w.reset();
}

TEST_F(JournalTest, DiscardAtTheUnsavedChangesQuestionRemovesTheJournal)
{
    auto w = open();
    makeChanges(*w);
    // Makes sure there is a journal to remove; otherwise its absence below would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(journalPath()));
    answerMessageBox(QMessageBox::Discard);
    EXPECT_TRUE(w->mayContinue());
    EXPECT_FALSE(QFileInfo::exists(journalPath()));
}

struct RecoveryCase
{
    // Must equal the button's title. It also becomes the name of the test case, so only letters,
    // digits and underscores will do.
    const char* answer;
    bool recovered; ///< the window shows the journalled state
    bool offeredAgain; ///< the next opening asks again
};

class RecoveryTest : public JournalTest, public ::testing::WithParamInterface<RecoveryCase>
{
};

TEST_P(RecoveryTest, TheNextWindowOffersWhatTheEndedSessionLeftUnsaved)
{
    const RecoveryCase& c = GetParam();
    // Declared outside the block because they are compared after the first window has been
    // destroyed.
    QVector<ShapeRecord> onScreen;
    Json flagsOnScreen;
    {
        auto w = open();
        makeChanges(*w);
        onScreen = records(*w);
        flagsOnScreen = flags(*w);
        // Gone without the unsaved-changes question, as after a crash.
    }

    auto seen = answerRecovery(QString::fromLatin1(c.answer));
    auto w = open();
    ASSERT_TRUE(seen->seen) << "no recovery question";
    EXPECT_TRUE(seen->text.startsWith(QStringLiteral("Recover unsaved changes from "))) << seen->text.toStdString();
    EXPECT_FALSE(seen->text.contains(QStringLiteral("changed since")));
    if (c.recovered) {
        EXPECT_TRUE(sameRecords(records(*w), onScreen));
        EXPECT_EQ(flags(*w), flagsOnScreen);
        // Recovered changes are still not in the label file, which is also why the "Recover" case
        // is asked again at the next opening.
        EXPECT_TRUE(showsUnsaved(w));
        EXPECT_TRUE(w->windowTitle().endsWith(QLatin1Char('*')));
    } else {
        EXPECT_TRUE(sameRecords(records(*w), saved));
        EXPECT_FALSE(showsUnsaved(w));
    }
    w.reset();

    // Answering "Recover" this time shows that a journal put off with "Later" still holds
    // everything.
    auto again = answerRecovery(QStringLiteral("Recover"));
    auto w2 = open();
    EXPECT_EQ(again->seen, c.offeredAgain);
    if (c.offeredAgain)
        EXPECT_TRUE(sameRecords(records(*w2), onScreen));
    else if (!c.recovered)
        EXPECT_TRUE(sameRecords(records(*w2), saved));
}

INSTANTIATE_TEST_SUITE_P(Answers, RecoveryTest,
    ::testing::Values(RecoveryCase {"Recover", true, true}, RecoveryCase {"Discard", false, false},
        RecoveryCase {"Later", false, true}),
    [](const auto& info) { return std::string(info.param.answer); });

TEST_F(JournalTest, ChangesOverALabelFileThatChangedSinceAreRefusedAndOnlyDiscardedOrKept)
{
    {
        auto w = open();
        // The label file rewritten by someone else while the session works on.
        QFile lf(labelPath);
        ASSERT_TRUE(lf.open(QIODevice::Append));
        // A newline after the JSON changes the file's size but none of its shapes, so the records
        // can still be compared with `saved`.
        lf.write("\n");
        lf.close();
        ASSERT_TRUE(lf.open(QIODevice::ReadWrite));
        // Set after the write is closed, so that the write cannot update the time again. Five
        // seconds back keeps the file older than the journal written next; a newer label file
        // would mean no question at all.
        ASSERT_TRUE(lf.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
        lf.close();
        makeChanges(*w);
    }
    auto seen = answerRecovery(QStringLiteral("Later"));
    auto w = open();
    ASSERT_TRUE(seen->seen);
    EXPECT_TRUE(seen->text.contains(QStringLiteral("has changed since"))) << seen->text.toStdString();
    // Sorted because the order of the buttons does not matter here, only that "Recover" is not
    // among them.
    seen->buttons.sort();
    EXPECT_EQ(seen->buttons, QStringList({QStringLiteral("Discard"), QStringLiteral("Later")}));
    EXPECT_TRUE(sameRecords(records(*w), saved));
    EXPECT_FALSE(showsUnsaved(w));
    // Destroyed first: in `w = open()` alone the new window would be built while the old one still
    // existed.
    w.reset();

    // Kept by Later: asked again, and Discard removes it.
    seen = answerRecovery(QStringLiteral("Discard"));
    w = open();
    ASSERT_TRUE(seen->seen);
    EXPECT_TRUE(sameRecords(records(*w), saved));
    w.reset();
    auto none = answerRecovery(QStringLiteral("Recover"));
    w = open();
    // The answer was never used, so it is withdrawn before it can reach a later modal.
    stopAnsweringModals();
    EXPECT_FALSE(none->seen) << "a discarded journal was offered again";
}

TEST_F(JournalTest, ASaveNewerThanTheJournalWins)
{
    {
        auto w = open();
        makeChanges(*w);
    }
    // A label file newer than the journal: nothing is offered.
    QFile lf(labelPath);
    ASSERT_TRUE(lf.open(QIODevice::ReadWrite));
    // A minute ahead leaves no doubt about which file is newer, however coarse the file times are.
    // The content is untouched, so `saved` still describes it.
    ASSERT_TRUE(lf.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    lf.close();
    // The question comes, if at all, before the open returns.
    auto none = answerRecovery(QStringLiteral("Recover"));
    auto w = open();
    stopAnsweringModals();
    EXPECT_FALSE(none->seen);
    EXPECT_TRUE(sameRecords(records(*w), saved));
}

} // namespace
} // namespace markora::test
