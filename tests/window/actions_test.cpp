// Actions, menus, tool bar and mode switching of the real main window.
#include "document_helpers.h"
#include "window_fixture.h"

#include "core/interface_language.h"
#include "widgets/canvas/canvas.h"
#include "widgets/label_list_widget.h"
#include "widgets/tool_bar.h"
#include "widgets/tool_choice_button.h"
#include "widgets/zoom_widget.h"

#include <QAction>
#include <QDesktopServices>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSignalSpy>
#include <QToolButton>
#include <QUrl>
#include <QWidgetAction>

#include <map>
#include <stdexcept>

namespace markora::test {
namespace {

/// The texts of a menu's entries in order; a separator is "-", a sub-menu its title.
QStringList entryTexts(const QWidget* widget)
{
    QStringList texts;
    // Works for a menu and a menu bar alike, as both keep their entries as widget actions.
    for (QAction* action : widget->actions()) {
        if (action->isSeparator())
            texts << QStringLiteral("-");
        else if (action->menu())
            texts << action->menu()->title();
        else
            texts << action->text();
    }
    return texts;
}

/// Every action of the action table by its name.
std::map<QString, QAction*> actionTable(MainWindow& w)
{
    // The window keeps its actions in two structs; the table joins them under one set of names. It
    // holds bare pointers, so it must not outlive the window.
    const auto& a = w.actions;
    const auto& o = w.otherActions;
    return {
        {"quit", o.quit},
        {"open", a.open},
        {"opendir", o.opendir},
        {"openNextImg", a.openNextImg},
        {"openPrevImg", a.openPrevImg},
        {"save", a.save},
        {"saveAs", a.saveAs},
        {"deleteFile", a.deleteFile},
        {"changeOutputDir", a.changeOutputDir},
        {"saveAuto", a.saveAuto},
        {"saveWithImageData", a.saveWithImageData},
        {"close", a.close},
        {"toggleKeepPrevMode", a.toggleKeepPrevMode},
        {"createMode", a.createMode},
        {"createRectangleMode", a.createRectangleMode},
        {"createCircleMode", a.createCircleMode},
        {"createLineMode", a.createLineMode},
        {"createPointMode", a.createPointMode},
        {"createLineStripMode", a.createLineStripMode},
        {"createAiPolygonBoxMode", a.createAiPolygonBoxMode},
        {"createScissorsMode", a.createScissorsMode},
        {"createWandMode", a.createWandMode},
        {"createBrushMode", a.createBrushMode},
        {"createEraserMode", a.createEraserMode},
        {"createKeypointsMode", a.createKeypointsMode},
        {"editMode", a.editMode},
        {"delete", a.delete_},
        {"duplicate", a.duplicate},
        {"copy", a.copy},
        {"paste", a.paste},
        {"undoLastPoint", a.undoLastPoint},
        {"removePoint", a.removePoint},
        {"undo", a.undo},
        {"redo", a.redo},
        {"hideAll", o.hideAll},
        {"showAll", o.showAll},
        {"help", o.help},
        {"zoomIn", a.zoomIn},
        {"zoomOut", a.zoomOut},
        {"zoomOrg", a.zoomOrg},
        {"keepPrevScale", a.keepPrevScale},
        {"fitWindow", a.fitWindow},
        {"fitWidth", a.fitWidth},
        {"brightnessContrast", a.brightnessContrast},
        {"edit", a.edit},
        {"fill_drawing", o.fill_drawing},
        {"copyHere", o.copyHere},
        {"moveHere", o.moveHere},
    };
}

// Lists the names of the enabled actions in sorted order. A list to compare with must be sorted
// too.
QStringList enabledActions(MainWindow& w)
{
    QStringList names;
    for (const auto& [name, action] : actionTable(w)) {
        // Names a missing action and goes on; the test for null below keeps the loop from
        // following the pointer.
        EXPECT_NE(action, nullptr) << name.toStdString();
        if (action && action->isEnabled())
            names << name;
    }
    names.sort();
    return names;
}

// Adds nothing to WindowTest, but gives these tests a suite name of their own.
class ActionsTest : public WindowTest
{
};

TEST_F(ActionsTest, RightAfterStartOnlyTheFileLevelCommandsAreAvailable)
{
    auto w = makeWindow();
    // Everything not named here must be disabled, so an action newly added to the table fails this
    // test if it starts enabled and is not listed.
    QStringList expected {"quit", "open", "opendir", "changeOutputDir", "saveAuto", "saveWithImageData", "close",
        "toggleKeepPrevMode", "help", "keepPrevScale", "fill_drawing", "copyHere", "moveHere"};
    expected.sort();
    EXPECT_EQ(enabledActions(*w), expected);
    EXPECT_FALSE(zoomBoxOf(w)->isEnabled());
    // Checked and enabled are separate states: fitWindow is checked here although it is missing
    // from the enabled actions above.
    EXPECT_TRUE(action(w, "fitWindow")->isChecked());
    EXPECT_FALSE(action(w, "fitWidth")->isChecked());
    EXPECT_TRUE(action(w, "fill_drawing")->isChecked());
    // The action and the canvas each hold this setting, so both are read.
    EXPECT_TRUE(canvasOf(w)->fillDrawing());
    EXPECT_EQ(shownZoomMode(w), MainWindow::FIT_WINDOW);
}

TEST_F(ActionsTest, CheckStatesFollowTheConfiguration)
{
    // Neighbouring options get opposite values, so an action tied to its neighbour's key shows up.
    // The second round swaps them, which rules out a state that is merely fixed.
    for (bool value : {false, true}) {
        Json config = defaultConfig();
        config["auto_save"] = value;
        config["store_data"] = !value;
        config["keep_prev"] = value;
        config["keep_prev_scale"] = !value;
        auto w = makeWindow(config, QString(), QString(), QString(), false);
        EXPECT_EQ(action(w, "saveAuto")->isChecked(), value);
        EXPECT_EQ(action(w, "saveWithImageData")->isChecked(), !value);
        EXPECT_EQ(action(w, "toggleKeepPrevMode")->isChecked(), value);
        EXPECT_EQ(action(w, "keepPrevScale")->isChecked(), !value);
    }
}

TEST_F(ActionsTest, ActionTextsShortcutsAndTipsComeFromTheTableAndTheConfiguration)
{
    Json config = defaultConfig();
    // A null entry takes the shortcut away instead of falling back to a default.
    config["shortcuts"]["close"] = nullptr;
    config["shortcuts"]["save"] = "Ctrl+Alt+S";
    auto w = makeWindow(config, QString(), QString(), QString(), false);
    EXPECT_EQ(action(w, "save")->shortcut(), QKeySequence("Ctrl+Alt+S"));
    EXPECT_TRUE(action(w, "close")->shortcut().isEmpty());
    // shortcut() would give only the first sequence; shortcuts() shows that the second one was
    // read too.
    EXPECT_EQ(
        action(w, "openNextImg")->shortcuts(), (QList<QKeySequence> {QKeySequence("D"), QKeySequence("Ctrl+Shift+D")}));
    EXPECT_EQ(action(w, "createMode")->text(), QStringLiteral("创建\n多边形"));
    // The tool bar shows its texts beside the icons, each on one row.
    EXPECT_EQ(action(w, "brightnessContrast")->iconText(), QStringLiteral("&亮度 对比度"));
    EXPECT_EQ(action(w, "openPrevImg")->toolTip(), QStringLiteral("按住Ctl+Shift可复制标签)"));
    EXPECT_EQ(action(w, "toggleKeepPrevMode")->statusTip(), QStringLiteral("Toggle \"keep pevious annotation\" mode"));
    EXPECT_EQ(action(w, "createLineStripMode")->toolTip(), QStringLiteral("开始绘制线段. ctrl+鼠标左键终止."));
}

TEST_F(ActionsTest, ZoomBoxHelpNamesTheZoomShortcuts)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // The bold parts follow from splitting at the first plus only: "Ctrl++,Ctrl+-" becomes "Ctrl"
    // and "+,Ctrl+-".
    EXPECT_EQ(zoomBoxOf(w)->whatsThis(),
        QStringLiteral("Zoom in or out of the image. Also accessible with <b>Ctrl</b>+<b>+,Ctrl+-</b> and "
                       "<b>Ctrl</b>+<b>Wheel</b> from the canvas."));
}

// ---- Mode switching ----

struct ModeCase
{
    const char* mode; ///< "edit" or a create mode
    const char* actionName; ///< the action that switches to it
};

// Each ModeCase runs as a test of its own with a fresh fixture, so no mode inherits state from the
// one before.
class ModeSwitchTest : public WindowTest, public ::testing::WithParamInterface<ModeCase>
{
};

// Checks that the window is in the given mode: the action of that mode is disabled, each other
// mode action is enabled, and the canvas agrees. It holds only once the mode actions have been
// made available, since they all start disabled.
void expectModeStates(MainWindow& w, const QString& mode)
{
    const std::pair<const char*, QAction*> creates[] = {
        {"polygon", action(w, "createMode")},
        {"rectangle", action(w, "createRectangleMode")},
        {"circle", action(w, "createCircleMode")},
        {"line", action(w, "createLineMode")},
        {"point", action(w, "createPointMode")},
        {"linestrip", action(w, "createLineStripMode")},
        {"ai_polygon_box", action(w, "createAiPolygonBoxMode")},
        {"scissors_polygon", action(w, "createScissorsMode")},
        {"wand_polygon", action(w, "createWandMode")},
        {"brush", action(w, "createBrushMode")},
        {"eraser", action(w, "createEraserMode")},
        {"keypoints", action(w, "createKeypointsMode")},
    };
    // Inside this loop the name action means the pair's pointer and hides the helper function of
    // that name, which is used again below.
    for (const auto& [name, action] : creates)
        EXPECT_EQ(action->isEnabled(), mode != QLatin1String(name))
            << "mode " << mode.toStdString() << ", action " << name;
    EXPECT_EQ(action(w, "editMode")->isEnabled(), mode != QLatin1String("edit")) << mode.toStdString();
    EXPECT_EQ(canvasOf(w)->editing(), mode == QLatin1String("edit"));
    // "edit" is not a create mode, so there is no create mode to compare with in that case.
    if (mode != QLatin1String("edit")) {
        EXPECT_EQ(canvasOf(w)->createMode(), mode);
    }
}

TEST_P(ModeSwitchTest, EveryModeEnablesExactlyTheOtherModes)
{
    auto w = makeWindow();
    // Makes the mode actions available without loading an image.
    w->toggleActions(true);
    auto table = actionTable(*w);
    // Start from another mode than the target, so that each switch is a real change.
    const QString target = GetParam().mode;
    // The polygon case starts from point, all others from polygon. Starting in the target mode
    // would let the test pass even if the action did nothing.
    w->toggleDrawMode(false, target == QLatin1String("polygon") ? QStringLiteral("point") : QStringLiteral("polygon"));
    // at() throws for a name that is not in the table, where operator[] would insert a null
    // action.
    table.at(GetParam().actionName)->trigger();
    expectModeStates(*w, target);
    // And back to editing through the edit action, when it is available.
    if (target != QLatin1String("edit")) {
        trigger(w, "editMode");
        expectModeStates(*w, QStringLiteral("edit"));
    }
}

// The function at the end names each run after its mode, so a failure says which one broke.
// GoogleTest wants these names unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Modes, ModeSwitchTest,
    ::testing::Values(ModeCase {"edit", "editMode"}, ModeCase {"polygon", "createMode"},
        ModeCase {"rectangle", "createRectangleMode"}, ModeCase {"circle", "createCircleMode"},
        ModeCase {"line", "createLineMode"}, ModeCase {"point", "createPointMode"},
        ModeCase {"linestrip", "createLineStripMode"}, ModeCase {"ai_polygon_box", "createAiPolygonBoxMode"},
        ModeCase {"scissors_polygon", "createScissorsMode"}, ModeCase {"wand_polygon", "createWandMode"},
        ModeCase {"brush", "createBrushMode"}, ModeCase {"eraser", "createEraserMode"},
        ModeCase {"keypoints", "createKeypointsMode"}),
    [](const auto& info) { return std::string(info.param.mode); });

TEST_F(ActionsTest, ModesSwitchByShortcut)
{
    auto w = makeWindow();
    // Qt does not fire the shortcut of a disabled action, so the mode actions have to be enabled
    // first.
    w->toggleActions(true);
    w->activateWindow();
    // Shortcuts are matched against the active window. Setting it directly avoids depending on a
    // window manager to grant the activation.
    QApplication::setActiveWindow(w.get());
    canvasOf(w)->setFocus();

    QTest::keyClick(w.get(), Qt::Key_R, Qt::ControlModifier); // create_rectangle: Ctrl+R
    expectModeStates(*w, QStringLiteral("rectangle"));
    QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier); // create_polygon: Ctrl+N
    expectModeStates(*w, QStringLiteral("polygon"));
    QTest::keyClick(w.get(), Qt::Key_J, Qt::ControlModifier); // edit_polygon: Ctrl+J
    expectModeStates(*w, QStringLiteral("edit"));
    QTest::keyClick(w.get(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier); // create_wand_polygon
    expectModeStates(*w, QStringLiteral("wand_polygon"));
    QTest::keyClick(w.get(), Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier); // create_ai_polygon_box
    expectModeStates(*w, QStringLiteral("ai_polygon_box"));
    QTest::keyClick(w.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier); // create_scissors_polygon
    expectModeStates(*w, QStringLiteral("scissors_polygon"));
    QTest::keyClick(w.get(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier); // create_keypoints
    expectModeStates(*w, QStringLiteral("keypoints"));
}

TEST_F(ActionsTest, AnUnknownCreateModeIsRefusedAndChangesNothing)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    w->toggleActions(true);
    // Starts from a mode that is neither edit nor the refused one, so that "nothing changed" can
    // be told from a fall back to a default.
    w->toggleDrawMode(false, QStringLiteral("rectangle"));
    try {
        w->toggleDrawMode(false, QStringLiteral("ellipse"));
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unsupported createMode: ellipse");
    }
    // The refusal must come before any state is touched; a half-made switch would show up in the
    // actions or in the canvas.
    expectModeStates(*w, QStringLiteral("rectangle"));
}

TEST_F(ActionsTest, DrawingAShapeLocksEditModeUntilTheShapeIsDropped)
{
    auto w = makeWindow();
    w->toggleActions(true);
    QPixmap pixmap(200, 150);
    pixmap.fill(Qt::gray);
    // A plain pixmap stands in for a loaded file, so the canvas has an area to draw on while the
    // document stays empty.
    canvasOf(w)->loadPixmap(pixmap);
    canvasOf(w)->adjustSize();
    trigger(w, "createMode");
    // Without drawing mode the click below would not start a shape, and the checks after it would
    // mean nothing.
    ASSERT_TRUE(canvasOf(w)->drawing());
    // Both are switched on by hand, so that finding them disabled after the click is a real
    // change.
    action(w, "undo")->setEnabled(true);
    action(w, "delete")->setEnabled(true);

    // The picture is centred in the canvas, so the margin is added to reach a point 20 pixels
    // right of and below its corner.
    const QPoint inside = (canvasOf(w)->offsetToCenter() + QPointF(20, 20)).toPoint();
    QTest::mouseMove(canvasOf(w), inside);
    // The first click sets the first point of a polygon, and from here on the shape is unfinished.
    QTest::mouseClick(canvasOf(w), Qt::LeftButton, Qt::NoModifier, inside);
    EXPECT_FALSE(action(w, "editMode")->isEnabled());
    EXPECT_FALSE(action(w, "undo")->isEnabled());
    EXPECT_FALSE(action(w, "delete")->isEnabled());
    // While a shape is being drawn, this takes the place of undo, which is locked.
    EXPECT_TRUE(action(w, "undoLastPoint")->isEnabled());
    // The create actions keep their states while drawing.
    EXPECT_FALSE(action(w, "createMode")->isEnabled());
    EXPECT_TRUE(action(w, "createRectangleMode")->isEnabled());

    // Escape drops the unfinished shape, and the locks go with it.
    QTest::keyClick(canvasOf(w), Qt::Key_Escape);
    EXPECT_TRUE(action(w, "editMode")->isEnabled());
    // Undo comes back on, while delete does not: it depends on the selection and not on its state
    // before the drawing.
    EXPECT_TRUE(action(w, "undo")->isEnabled());
    EXPECT_FALSE(action(w, "undoLastPoint")->isEnabled());
    // With nothing selected (no shape at all here), there is nothing to delete.
    EXPECT_FALSE(action(w, "delete")->isEnabled());
}

TEST_F(ActionsTest, ToggleActionsSwitchesTheZoomAndLoadGroupsTogether)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // On first and then off, so that each round changes the state; the window starts with the zoom
    // box disabled.
    for (bool value : {true, false}) {
        w->toggleActions(value);
        // The box is a widget and not a member of the action groups, so it needs a check of its
        // own.
        EXPECT_EQ(zoomBoxOf(w)->isEnabled(), value);
        // The window starts in edit mode, whose action stays unavailable.
        for (QAction* grouped : w->actions.zoomActions + w->actions.onLoadActive)
            EXPECT_EQ(grouped->isEnabled(), value && grouped != action(w, "editMode")) << grouped->text().toStdString();
        // Not in either group.
        EXPECT_FALSE(action(w, "save")->isEnabled());
        // Depends on a shape being drawn, so switching the groups must leave it alone in both
        // rounds.
        EXPECT_FALSE(action(w, "undoLastPoint")->isEnabled());
    }
}

TEST_F(ActionsTest, TheModeInForceStaysCheckedAndUnavailableWhenAnImageLoads)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    w->toggleActions(true);
    // Hides the ModeCase declared above within this test; this one holds actions instead of names.
    struct ModeCase
    {
        QAction* trigger;
        QAction* inForce;
    };
    // The last case goes back to editing from the wand, so leaving a create mode is covered too.
    const ModeCase cases[] = {
        {action(w, "createRectangleMode"), action(w, "createRectangleMode")},
        {action(w, "createWandMode"), action(w, "createWandMode")},
        {action(w, "editMode"), action(w, "editMode")},
    };
    // Gathers the edit action and the create actions, so the loop below can demand that exactly
    // one of them is checked.
    QList<QAction*> modes = {action(w, "editMode")};
    for (const auto& [mode, action] : w->modeActions())
        modes << action;
    for (const ModeCase& c : cases) {
        c.trigger->trigger();
        // Switching the group off and on again would enable each action in it, the current mode's
        // included, unless the mode is applied afresh.
        w->toggleActions(false);
        w->toggleActions(true); // as the load of the next image does
        for (QAction* action : modes) {
            // The checked action is also the disabled one: it shows the current mode and cannot be
            // chosen again.
            EXPECT_EQ(action->isChecked(), action == c.inForce) << action->text().toStdString();
            EXPECT_EQ(action->isEnabled(), action != c.inForce) << action->text().toStdString();
        }
    }
}

TEST_F(ActionsTest, AHighlightedVertexEnablesRemovePoint)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // Sends the canvas's signal directly, so the link from signal to action is tested without a
    // shape or a mouse movement.
    emit canvasOf(w)->vertexSelected(true);
    EXPECT_TRUE(action(w, "removePoint")->isEnabled());
    emit canvasOf(w)->vertexSelected(false);
    EXPECT_FALSE(action(w, "removePoint")->isEnabled());
}

TEST_F(ActionsTest, AShortcutListTriggersWithEitherSequence)
{
    Json config = defaultConfig();
    // An array gives one action several sequences, where a string gives it one.
    config["shortcuts"]["toggle_keep_prev_mode"] = Json::array({"Ctrl+K", "Alt+K"});
    auto w = makeWindow(config);
    QApplication::setActiveWindow(w.get());
    QAction* keepPrev = action(w, "toggleKeepPrevMode");
    QSignalSpy triggered(keepPrev, &QAction::triggered);
    QTest::keyClick(w.get(), Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(w.get(), Qt::Key_K, Qt::AltModifier);
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier); // the default sequence is replaced
    // Three presses and two triggers: both configured sequences work and Ctrl+P does nothing.
    EXPECT_EQ(triggered.count(), 2);
}

// ---- Menus and tool bar ----

TEST_F(ActionsTest, MenuBarHoldsTheFourMenusWithTheirEntriesInOrder)
{
    // The menus are compared by their raw texts, so mnemonic marks and line breaks count as part
    // of each entry.
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    EXPECT_EQ(entryTexts(w->menuBar()), (QStringList {"&文件", "&编辑", "&显示", "&Image", "&视频", "&帮助"}));
    EXPECT_EQ(entryTexts(w->menus.file),
        (QStringList {"&打开", "打开视频…", "&下一张", "&上一张", "&打开\n文件夹", "打开最近的", "&保存", "&保存为",
            "自动保存", "&更改输出文件夹", "与图像数据一起保存", "&关闭", "&删除文件", "-", "导出数据集…", "-",
            "&退出"}));
    // The last entry is the title of the preferences sub-menu, whose own content is checked next.
    EXPECT_EQ(entryTexts(w->menus.edit),
        (QStringList {"创建\n多边形", "绘制矩形", "创建圆", "创建线条", "创建点", "创建线段", "框选轮廓", "智能剪刀",
            "魔棒", "画笔", "橡皮擦", "创建关键点", "编辑\n多边形", "编辑标签", "重命名标签", "生成副本", "复制",
            "粘贴\n多边形", "删除\n多边形", "-", "撤销", "重做", "撤消上一个点", "-", "移除选定点", "-", "合并", "相减",
            "相交", "拆分", "转为掩膜", "转为多边形", "-", "保留之前的批注", "-", "首选项"}));
    EXPECT_EQ(entryTexts(w->menus.preferences), QStringList {"键盘快捷键…"});
    // The first four entries are the dock switches. The test that shows and hides the docks finds
    // them by position, so their order matters there too.
    EXPECT_EQ(entryTexts(w->menus.view),
        (QStringList {"Flags", "标签列表", "多边形标签", "文件列表", "-", "填充绘制多边形", "-", "&隐藏多边形",
            "&显示多边形", "-", "放&大", "&缩小", "&原始大小", "&保持之前的比例", "-", "&适配窗口", "适配宽度", "-",
            "&亮度 对比度"}));
    EXPECT_EQ(
        entryTexts(w->menus.image), (QStringList {"Channels…", "&亮度 对比度", "-", "Next Page", "Previous Page"}));
    EXPECT_EQ(entryTexts(w->menus.help), (QStringList {"&说明", "键盘快捷键", "-", "关于 Markora"}));
    // Only the title is checked, because the entries are built when the File menu opens.
    EXPECT_EQ(w->menus.recentFiles->title(), QStringLiteral("打开最近的"));
    EXPECT_EQ(entryTexts(w->menus.labelList), (QStringList {"编辑标签", "重命名标签", "删除\n多边形"}));
    EXPECT_EQ(entryTexts(w->menus.uniqueLabelList), QStringList {"重命名标签"});
}

TEST_F(ActionsTest, CanvasContextMenusHoldTheModeCommandsAndTheDragCommands)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // These commands come in the same order as in the Edit menu, but without separators and
    // without the entries for renaming, for keeping annotations and for preferences.
    EXPECT_EQ(entryTexts(w->menus.canvasEdit),
        (QStringList {"创建\n多边形", "绘制矩形", "创建圆", "创建线条", "创建点", "创建线段", "框选轮廓", "智能剪刀",
            "魔棒", "画笔", "橡皮擦", "创建关键点", "编辑\n多边形", "编辑标签", "生成副本", "复制", "粘贴\n多边形",
            "删除\n多边形", "撤销", "重做", "撤消上一个点", "移除选定点", "合并", "相减", "相交", "拆分", "转为掩膜",
            "转为多边形"}));
    EXPECT_EQ(entryTexts(w->menus.canvasCopyMove), (QStringList {"&Copy here", "&Move here"}));
}

TEST_F(ActionsTest, ViewMenuShowsAndHidesTheDocks)
{
    auto w = makeWindow();
    const QList<QAction*> entries = w->menus.view->actions();
    // Must list the docks in the order of the first four View entries, since the loop pairs them
    // by index.
    const QDockWidget* docks[] = {dockOf(w, "Flags"), dockOf(w, "Label List"), dockOf(w, "Labels"), dockOf(w, "Files")};
    for (int i = 0; i < 4; ++i) {
        // A child of a hidden window is never visible, so this also fails if the window is not
        // shown.
        ASSERT_TRUE(docks[i]->isVisible());
        entries[i]->trigger();
        EXPECT_FALSE(docks[i]->isVisible()) << i;
        // The second trigger brings the dock back, which shows that the entry is a switch and
        // leaves the window as it was for the next round.
        entries[i]->trigger();
        EXPECT_TRUE(docks[i]->isVisible()) << i;
    }
}

/// What the tool bar shows, entry by entry: a button's text, "-" for a separator, "zoom".
QStringList toolBarEntries(const std::unique_ptr<MainWindow>& w)
{
    ToolBar* bar = toolBarOf(w);
    QStringList shown;
    for (QAction* entry : bar->actions()) {
        // For a plain action this is the button the tool bar made for it; for a widget action it
        // is the embedded widget itself.
        QWidget* widget = bar->widgetForAction(entry);
        // Tested first, because the tool bar makes a widget for a separator too. An entry that
        // fits none of the branches is left out of the result.
        if (entry->isSeparator())
            shown << QStringLiteral("-");
        else if (auto* button = qobject_cast<QToolButton*>(widget))
            shown << button->text();
        else if (widget == zoomBoxOf(w))
            shown << QStringLiteral("zoom");
    }
    return shown;
}

TEST_F(ActionsTest, ToolBarIsTheToolGroupOnTheLeftWithTextBesideIcons)
{
    auto w = makeWindow();
    ToolBar* bar = toolBarOf(w);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("Tools"));
    // QMainWindow::saveState() recognises tool bars by their object name, so another name would
    // lose a saved position.
    EXPECT_EQ(bar->objectName(), QStringLiteral("ToolsToolBar"));
    EXPECT_EQ(w->toolBarArea(bar), Qt::LeftToolBarArea);
    EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    // The button texts have a blank where the menu texts have a line break, so each fits on one
    // row.
    EXPECT_EQ(toolBarEntries(w),
        (QStringList {"&打开", "&打开 文件夹", "&下一张", "&上一张", "&保存", "&删除文件", "-", "创建 多边形",
            "框选轮廓", "智能剪刀", "魔棒", "编辑 多边形", "生成副本", "复制", "粘贴 多边形", "删除 多边形", "撤销",
            "&亮度 对比度", "-", "zoom", "适配宽度"}));
}

TEST_F(ActionsTest, TheShapeTypesShareOneButtonThatShowsTheTypeChosenLast)
{
    auto w = makeWindow();
    w->toggleActions(true);
    // Found by its type, so the test does not depend on an object name.
    auto* button = toolBarOf(w)->findChild<ToolChoiceButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->menu(), nullptr);
    // In the order of the button's menu, which is compared as a list below.
    const QList<QAction*> types {action(w, "createMode"), action(w, "createRectangleMode"),
        action(w, "createCircleMode"), action(w, "createLineMode"), action(w, "createPointMode"),
        action(w, "createLineStripMode"), action(w, "createKeypointsMode")};
    // These are the window's own actions and not copies, so their enabled and checked states are
    // shared with the menus.
    EXPECT_EQ(button->menu()->actions(), types);

    // Each type has a picture of its own, and the button takes it over with the type.
    for (QAction* type : types) {
        // QIcon has no comparison, so the pictures are rendered at one size and compared pixel by
        // pixel.
        const QImage picture = type->icon().pixmap(24, 24).toImage();
        for (QAction* other : types)
            if (other != type)
                EXPECT_NE(picture, other->icon().pixmap(24, 24).toImage()) << type->text().toStdString();
    }
    // Chosen from the menu, by shortcut or from the Edit menu: the button follows the mode.
    trigger(w, "createCircleMode");
    EXPECT_EQ(button->current(), action(w, "createCircleMode"));
    // The button takes over the icon text, which can differ from the action's text in its line
    // breaks.
    EXPECT_EQ(button->text(), action(w, "createCircleMode")->iconText());
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(button->isEnabled()); // the other types stay at hand through the menu
    trigger(w, "editMode");
    // Leaving the mode clears the check mark but not the choice, and the click below relies on
    // that.
    EXPECT_FALSE(button->isChecked());
    // A click on the button draws the type it shows again.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button->height() / 2));
    // The click lands 8 pixels from the left edge and acts on the button's current choice: circle
    // is drawn again without a detour through the menu.
    EXPECT_EQ(canvasOf(w)->createMode(), QStringLiteral("circle"));
    EXPECT_FALSE(canvasOf(w)->editing());
    EXPECT_TRUE(button->isChecked());
}

TEST_F(ActionsTest, EveryToolShowsAtTheFirstStartSizeOfA1600By1000Screen)
{
    // Text widths differ between languages, so the tool bar has to fit in both. The first round
    // skips the translation and uses the built-in texts.
    for (const char* language : {"", "en"}) {
        // Declared before the window, so the translator is still there while the window is built
        // and is destroyed after it.
        InstalledTranslator installed;
        if (*language)
            ASSERT_FALSE(loadInterfaceTranslation(installed.translator, language, MARKORA_TRANSLATE_DIR, {}).isEmpty());
        auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
        // Four fifths of the screen each way: 1600 * 0.8 = 1280 and 1000 * 0.8 = 800.
        w->resize(1280, 800);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        ToolBar* bar = toolBarOf(w);
        // Lets pending layout work finish, because the tool bar decides there which buttons fit.
        QCoreApplication::processEvents();
        // Qt gives this name to the extension button that it shows when a tool bar is too short
        // for its entries.
        auto* overflow = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(overflow, nullptr);
        EXPECT_FALSE(overflow->isVisible()) << language;
        for (QAction* entry : bar->actions())
            if (!entry->isSeparator())
                EXPECT_TRUE(bar->widgetForAction(entry)->isVisible()) << language << entry->text().toStdString();
    }
}

TEST_F(ActionsTest, FileMenuRebuildsTheRecentFilesEveryTimeItOpens)
{
    auto w = makeWindow();
    const QString first = workDir() + QStringLiteral("/a.png");
    const QString second = workDir() + QStringLiteral("/b.png");
    // Both files really exist, so how the menu treats missing ones plays no part here.
    for (const QString& path : {first, second}) {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path));
    }
    // Written straight into the state, which tells the menu nothing. Only the signal that follows
    // can make it rebuild.
    state(w).recentFiles = QStringList {first};
    emit w->menus.file->aboutToShow();
    EXPECT_EQ(w->menus.recentFiles->actions().size(), 1);
    state(w).recentFiles = QStringList {second, first};
    emit w->menus.file->aboutToShow();
    // A rebuild that only appended would leave three entries. The numbers start at 1 with the
    // newest file, the & makes the digit a mnemonic, and the folder is left out.
    EXPECT_EQ(entryTexts(w->menus.recentFiles), (QStringList {"&1 b.png", "&2 a.png"}));
}

TEST_F(ActionsTest, ShapeListContextMenuOpensAtThePointer)
{
    auto w = makeWindow();
    bool shown = false;
    // A menu opened with exec() runs an event loop of its own. The zero timer closes it as soon as
    // that loop turns; without it the test could wait forever.
    QObject::connect(w->menus.labelList, &QMenu::aboutToShow, [&] {
        shown = true;
        QTimer::singleShot(0, w->menus.labelList, &QMenu::close);
    });
    emit labelListOf(w)->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(shown);
    // Qt sends the request signal only under this policy. The signal above was emitted by hand and
    // would hide a wrong setting.
    EXPECT_EQ(labelListOf(w)->contextMenuPolicy(), Qt::CustomContextMenu);
}

/// Records the addresses handed to the system browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by name, so it must remain a slot called open that takes one
    // URL. A Q_OBJECT class in a .cpp file also needs the moc include at the end.
    void open(const QUrl& url) { urls << url; }
};

TEST_F(ActionsTest, HelpOpensTheDocumentation)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    UrlRecorder recorder;
    // The handler covers web addresses and local files, so the test does not depend on which kind
    // the tutorial is.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    trigger(w, "help");
    // URL handlers belong to the whole process. They are removed before the first assertion, which
    // could return early and leave them to the next test, where none may be installed.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.first(), MainWindow::tutorialUrl());
    EXPECT_TRUE(recorder.urls.first().isValid());
}

TEST_F(ActionsTest, HelpWithoutABrowserTellsWhereTheTutorialIs)
{
    auto w = makeWindow(std::nullopt, QString(), QString(), QString(), false);
    // No handler is installed and the offscreen platform opens nothing: as on a system
    // without a web browser.
    auto seen = watchMessageBox();
    // The watcher is in place before the trigger, because a modal box holds this call until
    // something closes it.
    trigger(w, "help");
    ASSERT_TRUE(seen->seen);
    EXPECT_EQ(seen->title, QStringLiteral("Tutorial"));
    const QString path = MainWindow::tutorialUrl().toLocalFile();
    // toLocalFile() is empty for an address that is not a local file, and the check below would
    // then ask only for a trailing line break.
    ASSERT_FALSE(path.isEmpty());
    // The path stands alone on the last line, whatever the wording before it.
    EXPECT_TRUE(seen->text.endsWith(QStringLiteral("\n") + path)) << seen->text.toStdString();
}

} // namespace
} // namespace markora::test

#include "actions_test.moc"
