// The window frame: construction, docks, settings store, closing and the shared services.
#include "document_helpers.h"
#include "window_fixture.h"

#include "core/config_value.h"
#include "widgets/canvas/canvas.h"
#include "widgets/label_list_widget.h"
#include "widgets/unique_label_qlist_widget.h"

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace markora::test {
namespace {

// Builds main windows from default or edited configurations and checks their start state, docks,
// start files, command errors and settings store. Tests edit a JSON copy from defaultConfig(),
// pass it to makeWindow or straight to the MainWindow constructor, and read the result back
// through state(w) and accessors such as dockOf and fileListOf. Work the window queues, such as
// loading a start file, runs only in the event loop, so those checks wait with the QTRY macros.
// The settings store outlives a window: closing one writes it and the next one built reads it, so
// restore tests must close first.
class FrameTest : public WindowTest
{
};

TEST_F(FrameTest, StartedWithoutAFileShowsAnEmptyWindow)
{
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("markora"));
    EXPECT_EQ(w->statusBar()->currentMessage(), QCoreApplication::applicationName() + QStringLiteral(" started."));
    EXPECT_TRUE(shownFile(w).isEmpty());
    EXPECT_FALSE(showsUnsaved(w));
    EXPECT_FALSE(showsImage(w));
    EXPECT_EQ(w->centralWidget(), state(w).scrollArea);
    EXPECT_EQ(state(w).scrollArea->widget(), canvasOf(w));
    EXPECT_TRUE(state(w).scrollArea->widgetResizable());
    // These compare pointers: the stored bars must be the scroll area's own, or moving them would
    // not move the view.
    EXPECT_EQ(state(w).scrollBars.at(Qt::Vertical), state(w).scrollArea->verticalScrollBar());
    EXPECT_EQ(state(w).scrollBars.at(Qt::Horizontal), state(w).scrollArea->horizontalScrollBar());
    EXPECT_EQ(state(w).scroll_values.size(), 2u);
    EXPECT_EQ(state(w).maxRecent, 7);
    EXPECT_TRUE(w->acceptDrops());
    EXPECT_EQ(fileSearchOf(w)->placeholderText(), QStringLiteral("查找文件名"));
    EXPECT_EQ(uniqueLabelsOf(w)->toolTip(),
        QStringLiteral("Select label to start annotating for it. Press 'Esc' to deselect."));
}

TEST_F(FrameTest, FirstStartTakesMostOfTheScreenCentredAndNoRecentFiles)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // The available geometry leaves out task bars and the like, so the expected size is 80 percent
    // of the usable area: 1920 by 1040 gives 1536 by 832.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w->size(), QSize(qRound(area.width() * 0.8), qRound(area.height() * 0.8)));
    // Centres are whole pixels, so halving an odd and an even width can put them one apart; hence
    // the tolerance of 1.
    EXPECT_LE(std::abs(w->geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(w->geometry().center().y() - area.center().y()), 1);
    EXPECT_TRUE(state(w).recentFiles.isEmpty());
    EXPECT_TRUE(w->menus.recentFiles->actions().isEmpty());
}

TEST_F(FrameTest, DocksCarryTheirTitlesAndNamesOnTheRight)
{
    auto w = makeWindow();
    // Title and object name are separate on purpose. The title is shown to the user and may be
    // translated, while QMainWindow uses the object name to find a dock again in a saved layout,
    // so renaming it would lose the user's arrangement.
    const struct
    {
        QDockWidget* dock;
        const char* title;
        const char* name;
    } docks[] = {
        {dockOf(w, "Flags"), "Flags", "Flags"},
        {dockOf(w, "Label List"), "标签列表", "Label List"},
        {dockOf(w, "Labels"), "多边形标签", "Labels"},
        {dockOf(w, "Files"), "文件列表", "Files"},
    };
    for (const auto& d : docks) {
        EXPECT_EQ(d.dock->windowTitle(), QString::fromUtf8(d.title));
        EXPECT_EQ(d.dock->objectName(), QString::fromUtf8(d.name));
        EXPECT_EQ(w->dockWidgetArea(d.dock), Qt::RightDockWidgetArea);
        // A widget counts as visible only when its parents are too, so this also needs the window
        // itself to be shown.
        EXPECT_TRUE(d.dock->isVisible());
    }
    // Three docks hold their list directly. The file dock is checked with isAncestorOf further
    // down, because its widget is a container for both the search field and the list.
    EXPECT_EQ(dockOf(w, "Flags")->widget(), flagListOf(w));
    EXPECT_EQ(dockOf(w, "Labels")->widget(), labelListOf(w));
    EXPECT_EQ(dockOf(w, "Label List")->widget(), uniqueLabelsOf(w));
    // Top to bottom in the order flags, unique labels, shapes, files.
    EXPECT_LT(dockOf(w, "Flags")->y(), dockOf(w, "Label List")->y());
    // The docks share the window as parent, so their y values are in the same coordinates and can
    // be compared.
    EXPECT_LT(dockOf(w, "Label List")->y(), dockOf(w, "Labels")->y());
    EXPECT_LT(dockOf(w, "Labels")->y(), dockOf(w, "Files")->y());
    EXPECT_TRUE(dockOf(w, "Files")->widget()->isAncestorOf(fileSearchOf(w)));
    EXPECT_TRUE(dockOf(w, "Files")->widget()->isAncestorOf(fileListOf(w)));
    EXPECT_LT(fileSearchOf(w)->y(), fileListOf(w)->y());
}

TEST_F(FrameTest, EachDockTakesItsFeaturesFromItsOwnKeys)
{
    // The arrays are tied by index: keys[d] belongs to patterns[d] and docks[d], and features[f]
    // to flags[f]. Reordering one alone makes the test check the wrong dock or feature.
    const char* keys[] = {"flag_dock", "label_dock", "shape_dock", "file_dock"};
    const char* features[] = {"closable", "floatable", "movable"};
    const QDockWidget::DockWidgetFeature flags[]
        = {QDockWidget::DockWidgetClosable, QDockWidget::DockWidgetFloatable, QDockWidget::DockWidgetMovable};
    // Each dock gets a different mix (bit i of the dock's pattern switches feature i on).
    const int patterns[] = {0b001, 0b110, 0b000, 0b111};
    Json config = defaultConfig();
    // For d = 1 the pattern is 0b110: bit 0 is clear, so label_dock is not closable, while bits 1
    // and 2 make it floatable and movable.
    for (int d = 0; d < 4; ++d)
        for (int f = 0; f < 3; ++f)
            config[keys[d]][features[f]] = bool(patterns[d] & (1 << f));
    auto w = makeWindow(config, QString(), QString(), QString(), false);
    QDockWidget* docks[] = {dockOf(w, "Flags"), dockOf(w, "Label List"), dockOf(w, "Labels"), dockOf(w, "Files")};
    for (int d = 0; d < 4; ++d) {
        // Starting from no features matters for the pattern 0b000, where the inner loop adds
        // nothing and the dock must end with none.
        QDockWidget::DockWidgetFeatures expected = QDockWidget::NoDockWidgetFeatures;
        for (int f = 0; f < 3; ++f)
            if (patterns[d] & (1 << f))
                expected |= flags[f];
        // The whole set is compared, so a feature that leaked in from another dock's keys fails as
        // surely as a missing one.
        EXPECT_EQ(docks[d]->features(), expected) << keys[d];
    }
}

TEST_F(FrameTest, OnlyAnExplicitFalseHidesADockUnlessASavedLayoutSaysOtherwise)
{
    Json config = defaultConfig();
    config["label_dock"]["show"] = false;
    // Null is not false, so this dock has to stay visible below.
    config["file_dock"]["show"] = nullptr;
    {
        auto w = makeWindow(config);
        EXPECT_FALSE(dockOf(w, "Label List")->isVisible());
        EXPECT_TRUE(dockOf(w, "Files")->isVisible());
        EXPECT_TRUE(dockOf(w, "Flags")->isVisible());
        // The user shows the dock again; closing saves that layout.
        dockOf(w, "Label List")->toggleViewAction()->trigger();
        ASSERT_TRUE(dockOf(w, "Label List")->isVisible());
        // The window must be closed before the block ends, since the layout the second window
        // starts from is written on closing.
        w->close();
    }
    // The configuration still says false for label_dock, so the dock can be visible here only
    // because the saved layout wins over it.
    auto again = makeWindow(config);
    EXPECT_TRUE(dockOf(again, "Label List")->isVisible());
}

TEST_F(FrameTest, ShapeStylesComeFromTheConfiguration)
{
    Json config = defaultConfig();
    // Only three channels are given here, and the check below expects the alpha to be filled in as
    // 255. The values 1 to 23 are all different, so a style read from the wrong key shows up.
    config["shape"]["line_color"] = Json::array({1, 2, 3});
    config["shape"]["fill_color"] = Json::array({4, 5, 6, 7});
    config["shape"]["select_line_color"] = Json::array({8, 9, 10, 11});
    config["shape"]["select_fill_color"] = Json::array({12, 13, 14, 15});
    config["shape"]["vertex_fill_color"] = Json::array({16, 17, 18, 19});
    config["shape"]["hvertex_fill_color"] = Json::array({20, 21, 22, 23});
    config["shape"]["point_size"] = 5;
    auto w = makeWindow(config, QString(), QString(), QString(), false);
    // Shape::defaults is static: building the window changes it for the whole process, and it
    // keeps these values after the window is gone. Code that relies on other defaults has to set
    // them itself.
    EXPECT_EQ(Shape::defaults.line_color, QColor(1, 2, 3, 255));
    EXPECT_EQ(Shape::defaults.fill_color, QColor(4, 5, 6, 7));
    EXPECT_EQ(Shape::defaults.select_line_color, QColor(8, 9, 10, 11));
    EXPECT_EQ(Shape::defaults.select_fill_color, QColor(12, 13, 14, 15));
    EXPECT_EQ(Shape::defaults.vertex_fill_color, QColor(16, 17, 18, 19));
    EXPECT_EQ(Shape::defaults.hvertex_fill_color, QColor(20, 21, 22, 23));
    EXPECT_EQ(Shape::defaults.point_size, 5.0);
}

TEST_F(FrameTest, CanvasIsBuiltFromTheConfiguration)
{
    Json config = defaultConfig();
    config["epsilon"] = 4.5;
    // Null is an accepted value that turns closing by double click off, unlike an unknown word,
    // which makes construction throw.
    config["canvas"]["double_click"] = nullptr;
    config["canvas"]["num_backups"] = 3;
    auto w = makeWindow(config, QString(), QString(), QString(), false);
    EXPECT_EQ(state(w).canvasState().epsilon, 4.5);
    EXPECT_FALSE(state(w).canvasState().doubleClickCloses);
    EXPECT_EQ(state(w).canvasState().num_backups, 3);
}

TEST_F(FrameTest, ValuesTheComponentsRefuseEndConstruction)
{
    // A null section means the key sits at the top level of the configuration.
    const struct
    {
        const char* section;
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {nullptr, "label_completion", "fuzzy", "Unsupported completion: fuzzy"},
        {"canvas", "double_click", "open", "Unexpected value for double_click event: open"},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy. With a shared one, the bad value of the first case
        // would still be there and could throw before the second is reached.
        Json config = defaultConfig();
        (c.section ? config[c.section] : config)[c.key] = c.value;
        try {
            MainWindow w(config);
            // Reached only when the constructor did not throw. It records the failure and lets the
            // loop go on to the next case.
            ADD_FAILURE() << "accepted " << c.value;
        } catch (const std::invalid_argument& e) {
            // The texts are C strings, so they need the string comparison; EXPECT_EQ would compare
            // the pointers.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(FrameTest, ConfiguredFlagsStartUncheckedAndTheDocumentClean)
{
    Json config = defaultConfig();
    config["flags"] = Json::array({"blurry", "night"});
    auto w = makeWindow(config);
    // Stops the test here if the count is wrong, before the items are dereferenced.
    ASSERT_EQ(flagListOf(w)->count(), 2);
    EXPECT_EQ(flagListOf(w)->item(0)->text(), QStringLiteral("blurry"));
    EXPECT_EQ(flagListOf(w)->item(1)->text(), QStringLiteral("night"));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(flagListOf(w)->item(i)->checkState(), Qt::Unchecked);
    // Filling the flag list during construction must not count as an edit, or a new window would
    // ask about saving when closed.
    EXPECT_FALSE(showsUnsaved(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("markora"));
}

TEST_F(FrameTest, ConfiguredLabelsAreListedWithTheColourOfTheirPosition)
{
    Json config = defaultConfig();
    config["labels"] = Json::array({"cat", "dog"});
    config["shape_color"] = "auto";
    // With a shift of 0 the colour depends on the label's position alone; another shift would move
    // both labels to other colour map entries.
    config["shift_auto_shape_color"] = 0;
    auto w = makeWindow(config);
    ASSERT_EQ(uniqueLabelsOf(w)->count(), 2);
    // With automatic colours the first label takes entry 1 of the colour map, the second entry 2.
    const char* expected[] = {"cat <font color=\"#800000\">●</font>", "dog <font color=\"#008000\">●</font>"};
    for (int i = 0; i < 2; ++i) {
        // The text with its coloured dot is rich text in a QLabel placed on the row, so it is read
        // from the item widget. The cast gives null for any other widget, which the next line
        // catches.
        auto* label = qobject_cast<QLabel*>(uniqueLabelsOf(w)->itemWidget(uniqueLabelsOf(w)->item(i)));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(expected[i]));
    }
}

TEST_F(FrameTest, DeprecatedOutputBecomesTheOutputFile)
{
    const QString out = workDir() + QStringLiteral("/out.json");
    // The third argument is the deprecated output and the fourth the output file. Given alone, the
    // third takes the place of the fourth; the second window below passes both, and there the
    // fourth wins.
    auto w = std::make_unique<MainWindow>(defaultConfig(), QString(), out, QString(), QString());
    EXPECT_EQ(state(w).output_file, std::optional<QString>(out));
    auto explicitFile = std::make_unique<MainWindow>(
        defaultConfig(), QString(), out, workDir() + QStringLiteral("/b.json"), QString());
    EXPECT_EQ(state(explicitFile).output_file, std::optional<QString>(workDir() + QStringLiteral("/b.json")));
    EXPECT_FALSE(state(explicitFile).output_dir.has_value());
}

TEST_F(FrameTest, AStartFileIsLoadedOnlyOnceTheEventLoopRuns)
{
    const QString path = workDir() + QStringLiteral("/start.png");
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path));
    // Built directly and checked at once, so no event is handled between the constructor and the
    // check that nothing is loaded yet.
    auto w = std::make_unique<MainWindow>(defaultConfig(), path);
    EXPECT_FALSE(showsImage(w)); // queued, not loaded during construction
    w->show();
    QTRY_COMPARE(canvasOf(w)->imageSize(), QSize(30, 20));
    EXPECT_EQ(shownFile(w), path);
}

TEST_F(FrameTest, AStartDirectoryFillsTheFileListAndLoadsItsFirstImage)
{
    // The names tell natural order from plain text order: as text b10.png comes before b2.png, but
    // by number b2.png is first, and that is the one expected to load.
    for (const char* name : {"b10.png", "b2.png"}) {
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(workDir() + QLatin1Char('/') + QLatin1String(name)));
    }
    auto w = std::make_unique<MainWindow>(defaultConfig(), workDir());
    // The rows are there as soon as the constructor returns; only loading the first image waits
    // for the event loop.
    ASSERT_EQ(fileListOf(w)->count(), 2);
    EXPECT_EQ(state(w).lastOpenDir, std::optional<QString>(workDir()));
    EXPECT_FALSE(showsImage(w));
    EXPECT_TRUE(action(w, "openNextImg")->isEnabled());
    w->show();
    QTRY_VERIFY(showsImage(w));
    EXPECT_TRUE(state(w).filename.value_or(QString()).endsWith(QStringLiteral("b2.png")));
}

TEST_F(FrameTest, AnEmptyStartDirectoryLoadsNothing)
{
    auto w = makeWindow(std::nullopt, workDir());
    // Gives a queued load the chance to run. Without it the checks below would pass simply because
    // nothing had happened yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(fileListOf(w)->count(), 0);
    EXPECT_TRUE(shownFile(w).isEmpty());
    EXPECT_FALSE(showsImage(w));
}

TEST_F(FrameTest, QueuedOperationsRunAfterTheWaitingEvents)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    QStringList order;
    // Both operations wait for the event loop, so "now" is appended first although its line comes
    // last. The timer is started before queueEvent is called, which is what puts "waiting" ahead
    // of "queued".
    QTimer::singleShot(0, [&] { order << "waiting"; });
    w->queueEvent([&] { order << "queued"; });
    order << "now";
    QTRY_COMPARE(order.size(), 3);
    EXPECT_EQ(order, (QStringList {"now", "waiting", "queued"}));
}

TEST_F(FrameTest, AFailingCommandIsShownAndTheWindowGoesOn)
{
    auto w = makeWindow();
    // A configuration that is no map makes the keep-previous toggle fail when it writes its key.
    state(w)._config = Json::array();
    // The watcher has to be in place before the command runs, because a modal box can open and
    // hold up the trigger call until it is closed.
    auto box = watchMessageBox();
    trigger(w, "toggleKeepPrevMode");
    QTRY_VERIFY(box->seen);
    EXPECT_EQ(box->title, QStringLiteral("Command failed"));
    // The JSON library words its type error differently depending on how the key is accessed, so
    // either text is accepted.
    EXPECT_TRUE(box->text.contains(QStringLiteral("type must be object"))
        || box->text.contains(QStringLiteral("cannot use operator[]")))
        << box->text.toStdString();
    EXPECT_TRUE(w->statusBar()->currentMessage().startsWith(QStringLiteral("Command failed: ")));

    // The window still answers its commands.
    state(w)._config = defaultConfig();
    // With a proper map back in place the same command has to write its key, which shows that the
    // earlier failure did not leave it unusable.
    trigger(w, "toggleKeepPrevMode");
    EXPECT_TRUE(config::isTrue(state(w)._config, "keep_prev"));
    EXPECT_TRUE(w->isVisible());
}

TEST_F(FrameTest, StatusMessagesVanishAfterTheirDelay)
{
    auto w = makeWindow();
    w->status(QStringLiteral("short"), 10);
    // The 10 ms timer can fire only in the event loop, which has not run since the call, so the
    // message is still there. The wait on the next line lets it expire.
    EXPECT_EQ(w->statusBar()->currentMessage(), QStringLiteral("short"));
    QTRY_VERIFY(w->statusBar()->currentMessage().isEmpty());
}

TEST_F(FrameTest, ResetStateForgetsTheDocument)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    auto shape = std::make_shared<Shape>(QStringLiteral("cat"));
    labelListOf(w)->addItem(new LabelListWidgetItem(QStringLiteral("cat"), shape));
    // The fields are filled by hand, without loading a file, so that each one holds a value
    // resetState has to clear.
    state(w).filename = QStringLiteral("x.png");
    state(w).imagePath = QStringLiteral("x.png");
    state(w).imageData = QByteArray("data");
    state(w).labelFile = LabelFile();
    state(w).otherData = Json::object();
    w->resetState();
    EXPECT_EQ(labelListOf(w)->count(), 0);
    // One optional that still holds a value makes the whole expression true, so this passes only
    // when all five are empty. The failure message does not say which one was left.
    EXPECT_FALSE(
        state(w).filename || state(w).imagePath || state(w).imageData || state(w).labelFile || state(w).otherData);
    EXPECT_FALSE(showsImage(w));
}

TEST_F(FrameTest, CurrentItemIsTheFirstSelectedRow)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    EXPECT_EQ(w->currentItem(), nullptr);
    auto* first = new LabelListWidgetItem(QStringLiteral("a"), std::make_shared<Shape>(QStringLiteral("a")));
    auto* second = new LabelListWidgetItem(QStringLiteral("b"), std::make_shared<Shape>(QStringLiteral("b")));
    labelListOf(w)->addItem(first);
    labelListOf(w)->addItem(second);
    // Rows alone are not enough: with nothing selected the result stays null, just as for the
    // empty list.
    EXPECT_EQ(w->currentItem(), nullptr);
    // The second row is chosen so that an implementation returning simply the first row would
    // fail.
    labelListOf(w)->selectItem(second);
    EXPECT_EQ(w->currentItem(), second);
}

// ---- Settings store ----

TEST_F(FrameTest, ClosingWritesTheSettingsAndTheNextStartRestoresThem)
{
    // No image is created at this path; only the string goes through the store and back.
    const QString recent = workDir() + QStringLiteral("/r.png");
    {
        auto w = makeWindow();
        w->resize(700, 550);
        state(w).recentFiles = QStringList {recent};
        state(w).filename = recent;
        EXPECT_TRUE(w->close());
    }
    QSettings stored = storedSettings();
    EXPECT_EQ(stored.value("filename").toString(), recent);
    EXPECT_EQ(stored.value("window/size").toSize(), QSize(700, 550));
    EXPECT_TRUE(stored.contains("window/position"));
    // The layout is an opaque byte array from Qt, so only its presence is checked, not its
    // content.
    EXPECT_FALSE(stored.value("window/state").toByteArray().isEmpty());
    EXPECT_EQ(stored.value("recentFiles").toStringList(), QStringList {recent});

    auto again = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    EXPECT_EQ(again->size(), QSize(700, 550));
    EXPECT_EQ(state(again).recentFiles, QStringList {recent});
}

TEST_F(FrameTest, ClosingWithoutAFileStoresAnEmptyFileName)
{
    {
        // An old path is stored first, so the test shows that closing replaces it and does not
        // just leave the key alone. The block ends the QSettings object, which writes its changes
        // out before the window starts.
        QSettings stored = storedSettings();
        stored.setValue("filename", "/old/path.png");
    }
    auto w = makeWindow();
    EXPECT_TRUE(w->close());
    EXPECT_EQ(storedSettings().value("filename").toString(), QString());
}

TEST_F(FrameTest, CancellingTheCloseKeepsTheWindowButWritesTheSettings)
{
    const QString path = workDir() + QStringLiteral("/dirty.png");
    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::white);
    ASSERT_TRUE(picture.save(path));
    auto w = makeWindow(std::nullopt, path);
    // The start file is loaded from the event loop, so the image must have arrived before the
    // document is marked as changed.
    QTRY_VERIFY(showsImage(w));
    w->setDirty();
    ASSERT_TRUE(showsUnsaved(w));
    w->resize(700, 550);

    // The answer is prepared before close(), which does not return until the question about
    // unsaved changes is answered.
    answerMessageBox(QMessageBox::Cancel);
    EXPECT_FALSE(w->close());
    // Makes sure the question really appeared, so that the refused close comes from the Cancel
    // answer and not from something else.
    EXPECT_TRUE(lastModalAnswered());
    EXPECT_TRUE(w->isVisible());
    // The settings are written although the close was refused, so the new size and the open file
    // are already in the store while the window lives on.
    EXPECT_EQ(storedSettings().value("window/size").toSize(), QSize(700, 550));
    EXPECT_EQ(storedSettings().value("filename").toString(), path);

    // Leave without the question at tear-down.
    answerMessageBox(QMessageBox::Discard);
    w->close();
}

} // namespace
} // namespace markora::test
