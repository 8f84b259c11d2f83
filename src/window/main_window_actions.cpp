// Actions, menus and modes: every command of the window, the groups through which the other
// concerns switch commands together, the menu bar, the context menus, the tool bar and the
// switching between edit mode and the six create modes.
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/config_value.h"
#include "core/logger.h"
#include "core/skeleton.h"
#include "dataset/shape_boolean.h"
#include "widgets/canvas/canvas.h"
#include "widgets/label_list_widget.h"
#include "widgets/qt_helpers.h"
#include "widgets/tool_bar.h"
#include "widgets/unique_label_qlist_widget.h"
#include "widgets/zoom_widget.h"
#include "window/slot_guard.h"
#include "window/window_helpers.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>
#include <QWidgetAction>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace markora {

// The project's documentation is its README: installed into the documentation folder, and in
// the source tree for a program run from its build folder.
const QString MainWindow::TUTORIAL_URL = QStringLiteral(MARKORA_DOC_DIR "/README.md");

namespace {

// Widens a group of actions to the QObject list that markora::addActions() is called with here,
// because such a list can also hold a submenu. Null entries pass through unchanged and in place,
// so the gaps between the parts of a group survive the conversion.
QList<QObject*> entriesOf(const MainWindow::ActionGroup& group)
{
    QList<QObject*> entries;
    entries.reserve(group.size());
    for (QAction* action : group)
        entries.append(action);
    return entries;
}

/// The text form of a zoom shortcut inside the zoom box's help: a list shows its first key
/// sequence (the one the menus show), null shows nothing.
QString shortcutText(const Json& config, const char* name)
{
    const QStringList sequences = detail::configuredShortcuts(config, name);
    return sequences.isEmpty() ? QString() : sequences.first();
}

/// Replaces the "{}" placeholders of `text` in order by `values`.
QString fillPlaceholders(QString text, const QStringList& values)
{
    // The search resumes behind each inserted value, so a "{}" inside a value is not filled again.
    // With "a {} b {}" and the values "x{}" and "y", the first match is at 2, the search goes on
    // from 2 + 3 = 5, finds the next placeholder at 8 and gives "a x{} b y".
    int from = 0;
    for (const QString& value : values) {
        const int at = text.indexOf(QLatin1String("{}"), from);
        // With more values than placeholders the surplus values are dropped; with fewer, the
        // remaining "{}" stay in the text.
        if (at < 0)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

} // namespace

namespace {

/// One command of the window as the action table lists it.
struct ActionRow
{
    // Also becomes the object name of the action and its key in the lookup map, so it must be
    // unique within the table: a second row of the same name would replace the first in the map.
    const char* name; ///< how the groups below look it up
    QString text;
    ActionSlot slot; ///< null: the action only toggles its check state
    const char* shortcut; ///< its key under `shortcuts`; null: no shortcut
    const char* icon; ///< icon name; null for none
    QString tip;
    // The rows are initialized by position, so the order of the fields is the order of the
    // columns. The three flags read checkable, enabled, checked: "true, false, false" is a toggle
    // that starts greyed out and off.
    bool checkable = false;
    bool enabled = true;
    bool checked = false;
    // A pointer to a member lets a row name its destination before the action exists. Each row
    // sets either this one or the next and passes null for the other.
    QAction* MainWindow::Actions::*record = nullptr; ///< where `actions` keeps it
    QAction* MainWindow::OtherActions::*other = nullptr; ///< or where `otherActions` keeps it
};

} // namespace

// Creates the commands from one table, stores each in its member, then builds the groups and
// finally the menus. The canvas, the zoom box, both label lists and the four docks must exist
// before the call, because this method and buildMenus() use them directly. Tool bar and edit menu
// are still empty afterwards; populateModeActions() fills them.
void MainWindow::createActions()
{
    // Supplies the shortcuts and the initial check state of the configurable toggles. Both are
    // read once here, so a later change of the configuration does not reach the actions through
    // this code.
    const Json& config = d->_config;
    using A = Actions;
    using O = OtherActions;
    // Makes the slot of one create mode. The name is captured as a bare pointer, which is sound
    // only because the table passes string literals, and it has to be one that
    // Canvas::isCreateMode() accepts, or toggleDrawMode() throws when the command is used.
    const auto mode = [this](const char* createMode) {
        return guarded([this, createMode] { toggleDrawMode(false, QString::fromLatin1(createMode)); });
    };

    // The action table, in the order of creation.
    const std::vector<ActionRow> table {
        {"quit", tr("&退出"), guarded([this] { close(); }), "quit", "quit", tr("退出"), false, true, false, nullptr,
            &O::quit},
        {"open", tr("&打开"), guarded([this] { openFile(); }), "open", "open", tr("打开图片或标签"), false, true, false,
            &A::open},
        {"opendir", tr("&打开\n文件夹"), guarded([this](bool checked) { openDirDialog(checked); }), "open_dir", "open",
            tr("打开文件夹"), false, true, false, nullptr, &O::opendir},
        {"openNextImg", tr("&下一张"), guarded([this](bool checked) { openNextImg(checked); }), "open_next", "next",
            tr("按住Ctl+Shift可复制标签"), false, false, false, &A::openNextImg},
        {"openPrevImg", tr("&上一张"), guarded([this](bool checked) { openPrevImg(checked); }), "open_prev", "prev",
            tr("按住Ctl+Shift可复制标签)"), false, false, false, &A::openPrevImg},
        {"save", tr("&保存"), guarded([this] { saveFile(); }), "save", "save", tr("保存标签到文件"), false, false,
            false, &A::save},
        {"saveAs", tr("&保存为"), guarded([this] { saveFileAs(); }), "save_as", "save-as", tr("保存标签到不同文件"),
            false, false, false, &A::saveAs},
        {"deleteFile", tr("&删除文件"), guarded([this] { deleteFile(); }), "delete_file", "delete",
            tr("删除当前标签文件"), false, false, false, &A::deleteFile},
        {"exportDataset", tr("导出数据集…"), guarded([this] { exportDataset(); }), nullptr, "save",
            tr("将当前文件夹的标签导出为 COCO、VOC 或 YOLO 数据集"), false, true, false, &A::exportDataset},
        {"changeOutputDir", tr("&更改输出文件夹"), guarded([this] { changeOutputDirDialog(); }), "save_to", "open",
            tr("更改加载/保存批注的位置"), false, true, false, &A::changeOutputDir},
        // Toggling only changes the check state, which the auto-save test reads.
        {"saveAuto", tr("自动保存"), nullptr, nullptr, "save", tr("Save automatically"), true, true,
            config::isTrue(config, "auto_save"), &A::saveAuto},
        {"saveWithImageData", tr("与图像数据一起保存"),
            guarded([this](bool checked) { enableSaveImageWithData(checked); }), nullptr, nullptr,
            tr("Save image data in label file"), true, true, config::isTrue(config, "store_data"),
            &A::saveWithImageData},
        {"close", tr("&关闭"), guarded([this] { closeFile(); }), "close", "close", tr("关闭最近的文件"), false, true,
            false, &A::close},
        {"toggleKeepPrevMode", tr("保留之前的批注"), guarded([this] { toggleKeepPrevMode(); }), "toggle_keep_prev_mode",
            nullptr, tr("Toggle \"keep pevious annotation\" mode"), true, true, config::isTrue(config, "keep_prev"),
            &A::toggleKeepPrevMode},
        {"createMode", tr("创建\n多边形"), mode("polygon"), "create_polygon", "objects", tr("开始绘制多边形"), false,
            false, false, &A::createMode},
        {"createRectangleMode", tr("绘制矩形"), mode("rectangle"), "create_rectangle", "rectangle", tr("开始绘制矩形"),
            false, false, false, &A::createRectangleMode},
        {"createCircleMode", tr("创建圆"), mode("circle"), "create_circle", "circle", tr("开始绘制圆"), false, false,
            false, &A::createCircleMode},
        {"createLineMode", tr("创建线条"), mode("line"), "create_line", "line", tr("开始绘制线条"), false, false, false,
            &A::createLineMode},
        {"createPointMode", tr("创建点"), mode("point"), "create_point", "point", tr("开始绘制点"), false, false, false,
            &A::createPointMode},
        {"createLineStripMode", tr("创建线段"), mode("linestrip"), "create_linestrip", "linestrip",
            tr("开始绘制线段. ctrl+鼠标左键终止."), false, false, false, &A::createLineStripMode},
        {"createAiPolygonBoxMode", tr("框选轮廓"), mode("ai_polygon_box"), "create_ai_polygon_box", "ai-box",
            tr("拖出一个框, 自动勾勒框中的物体. Enter或单击接受, Esc取消, Shift+拖动标出物体 (加Ctrl标出背景)"), false,
            false, false, &A::createAiPolygonBoxMode},
        {"createScissorsMode", tr("智能剪刀"), mode("scissors_polygon"), "create_scissors_polygon", "scissors",
            tr("沿物体边缘单击放置锚点, 路径跟随图像边缘. 单击第一个锚点闭合, Backspace删除上一个锚点"), false, false,
            false, &A::createScissorsMode},
        {"createWandMode", tr("魔棒"), mode("wand_polygon"), "create_wand_polygon", "wand",
            tr("单击区域生成多边形. Alt+滚轮调整颜色容差"), false, false, false, &A::createWandMode},
        {"createBrushMode", tr("画笔"), mode("brush"), "create_brush", "objects",
            tr("在选定的掩膜上绘画, 未选定时新建掩膜. Shift+拖动擦除, [ 和 ] 调整半径"), false, false, false,
            &A::createBrushMode},
        {"createKeypointsMode", tr("创建关键点"), mode("keypoints"), "create_keypoints", "keypoints",
            tr("按模板的顺序单击放置关键点. Shift+单击标为隐藏, N跳过, Backspace撤回, Enter结束"), false, false, false,
            &A::createKeypointsMode},
        {"createEraserMode", tr("橡皮擦"), mode("eraser"), "create_eraser", "objects",
            tr("擦除选定掩膜的像素. [ 和 ] 调整半径"), false, false, false, &A::createEraserMode},
        {"unionShapes", tr("合并"), guarded([this] { combineSelectedShapes(BooleanOp::Union); }), nullptr, "objects",
            tr("将选定的形状合并为一个"), false, false, false, &A::unionShapes},
        {"subtractShapes", tr("相减"), guarded([this] { combineSelectedShapes(BooleanOp::Subtract); }), nullptr,
            "objects", tr("从第一个选定的形状中减去其他形状"), false, false, false, &A::subtractShapes},
        {"intersectShapes", tr("相交"), guarded([this] { combineSelectedShapes(BooleanOp::Intersect); }), nullptr,
            "objects", tr("保留选定形状的共同部分"), false, false, false, &A::intersectShapes},
        {"splitShapes", tr("拆分"), guarded([this] { startSplit(); }), nullptr, "objects",
            tr("沿画出的线切开选定的多边形、矩形或圆"), false, false, false, &A::splitShapes},
        {"toMask", tr("转为掩膜"), guarded([this] { convertSelectedToMasks(); }), nullptr, "objects",
            tr("将选定的多边形、矩形和圆转为像素掩膜"), false, false, false, &A::toMask},
        {"toPolygons", tr("转为多边形"), guarded([this] { convertSelectedToPolygons(); }), nullptr, "objects",
            tr("将选定的掩膜沿外边界转为多边形"), false, false, false, &A::toPolygons},
        {"editMode", tr("编辑\n多边形"), guarded([this] { setEditMode(); }), "edit_polygon", "edit",
            tr("移动和编辑选定多边形"), false, false, false, &A::editMode},
        {"delete", tr("删除\n多边形"), guarded([this] { deleteSelectedShape(); }), "delete_polygon", "cancel",
            tr("删除选定多边形"), false, false, false, &A::delete_},
        {"duplicate", tr("生成副本"), guarded([this] { duplicateSelectedShape(); }), "duplicate_polygon", "copy",
            tr("创建选定多边形的副本"), false, false, false, &A::duplicate},
        {"copy", tr("复制"), guarded([this] { copySelectedShape(); }), "copy_polygon", "copy_clipboard",
            tr("将选定多边形复制到剪贴板"), false, false, false, &A::copy},
        {"paste", tr("粘贴\n多边形"), guarded([this] { pasteSelectedShape(); }), "paste_polygon", "paste",
            tr("粘贴复制的多边形"), false, false, false, &A::paste},
        {"undoLastPoint", tr("撤消上一个点"), guarded([this] { d->canvas->undoLastPoint(); }), "undo_last_point",
            "undo", tr("撤消上次绘制的点"), false, false, false, &A::undoLastPoint},
        {"removePoint", tr("移除选定点"), guarded([this] { removeSelectedPoint(); }), "remove_selected_point", "edit",
            tr("从多边形中移除选定点"), false, false, false, &A::removePoint},
        {"undo", tr("撤销"), guarded([this] { undoShapeEdit(); }), "undo", "undo", tr("撤消上次添加和编辑形状"), false,
            false, false, &A::undo},
        {"redo", tr("重做"), guarded([this] { redoShapeEdit(); }), "redo", "redo", tr("重做上次撤销的形状编辑"), false,
            false, false, &A::redo},
        {"hideAll", tr("&隐藏多边形"), guarded([this] { togglePolygons(false); }), nullptr, "eye", tr("隐藏所有多边形"),
            false, false, false, nullptr, &O::hideAll},
        {"showAll", tr("&显示多边形"), guarded([this] { togglePolygons(true); }), nullptr, "eye", tr("显示所有多边形"),
            false, false, false, nullptr, &O::showAll},
        {"help", tr("&说明"), guarded([this] { tutorial(); }), nullptr, "help", tr("说明页面"), false, true, false,
            nullptr, &O::help},
        {"shortcutList", tr("键盘快捷键"), guarded([this] { showShortcuts(); }), nullptr, nullptr,
            tr("列出每个命令及其快捷键"), false, true, false, nullptr, &O::shortcutList},
        {"about", tr("关于 Markora"), guarded([this] { about(); }), nullptr, nullptr, tr("版本和所用的库"), false, true,
            false, nullptr, &O::about},
        {"editShortcuts", tr("键盘快捷键…"), guarded([this] { editShortcuts(); }), nullptr, nullptr,
            tr("更改命令的快捷键"), false, true, false, nullptr, &O::editShortcuts},
        {"zoomIn", tr("放&大"), guarded([this] { addZoom(ZOOM_IN_STEP); }), "zoom_in", "zoom-in", tr("提升缩放级别"),
            false, false, false, &A::zoomIn},
        {"zoomOut", tr("&缩小"), guarded([this] { addZoom(ZOOM_OUT_STEP); }), "zoom_out", "zoom-out",
            tr("减小缩放级别"), false, false, false, &A::zoomOut},
        {"zoomOrg", tr("&原始大小"), guarded([this] { setZoom(ORIGINAL_SIZE_PERCENT); }), "zoom_to_original", "zoom",
            tr("缩放回 初始大小"), false, false, false, &A::zoomOrg},
        {"keepPrevScale", tr("&保持之前的比例"), guarded([this](bool checked) { enableKeepPrevScale(checked); }),
            nullptr, nullptr, tr("保持之前的缩放比例"), true, true, config::isTrue(config, "keep_prev_scale"),
            &A::keepPrevScale},
        {"fitWindow", tr("&适配窗口"), guarded([this](bool checked) { setFitWindow(checked); }), "fit_window",
            "fit-window", tr("缩放跟随窗口尺寸"), true, false, false, &A::fitWindow},
        {"fitWidth", tr("适配宽度"), guarded([this](bool checked) { setFitWidth(checked); }), "fit_width", "fit-width",
            tr("缩放跟随窗口宽度"), true, false, false, &A::fitWidth},
        {"brightnessContrast", tr("&亮度 对比度"), guarded([this](bool checked) { brightnessContrast(checked); }),
            nullptr, "color", tr("调整亮度和对比度"), false, false, false, &A::brightnessContrast},
        {"edit", tr("编辑标签"), guarded([this] { editLabel(); }), "edit_label", "edit", tr("修改选定多边形的标签"),
            false, false, false, &A::edit},
        {"renameLabel", tr("重命名标签"), guarded([this] { renameLabel(); }), nullptr, "edit",
            tr("在当前图片或打开的文件夹的所有标签文件中重命名标签"), false, false, false, &A::renameLabel},
        {"fill_drawing", tr("填充绘制多边形"), guarded([this](bool checked) { d->canvas->setFillDrawing(checked); }),
            nullptr, "color", tr("Fill polygon while drawing"), true, true, false, nullptr, &O::fill_drawing},
        {"copyHere", tr("&Copy here"), guarded([this] { copyShape(); }), nullptr, nullptr, QString(), false, true,
            false, nullptr, &O::copyHere},
        {"moveHere", tr("&Move here"), guarded([this] { moveShape(); }), nullptr, nullptr, QString(), false, true,
            false, nullptr, &O::moveHere},
    };

    // Serves only the group lists further down and ends with this method; afterwards the actions
    // are reached through their members.
    std::map<std::string, QAction*> byName;
    for (const ActionRow& entry : table) {
        // One command can have several key sequences. A row without a shortcut name gets an empty
        // list and is not looked up in the configuration at all.
        const QStringList keys = entry.shortcut ? detail::configuredShortcuts(config, entry.shortcut) : QStringList();
        QAction* action
            = newAction(this, entry.text, entry.slot, keys, entry.icon ? QString::fromLatin1(entry.icon) : QString(),
                entry.tip, entry.checkable, entry.enabled, entry.checked);
        byName[entry.name] = action;
        // The test is on the shortcut name, not on the keys found, so a command whose key is
        // configured as empty is still recorded and can be matched with its action later.
        if (entry.shortcut)
            d->configuredShortcuts.emplace_back(QString::fromLatin1(entry.shortcut), action);
        // The table name is independent of the translated text, so the action can be identified in
        // whatever language the window is shown.
        action->setObjectName(QString::fromLatin1(entry.name));
        // A shortcut works only while its action sits in a shown widget: the tool bar may hide
        // entries in its overflow and the canvas menu is shown only on demand.
        if (!keys.isEmpty())
            addAction(action);
        // The member access binds tighter than the pointer-to-member operator, so this reads as
        // actions.*(entry.record): the row says which member of the struct receives the action.
        if (entry.record)
            actions.*entry.record = action;
        if (entry.other)
            otherActions.*entry.other = action;
    }
    // Uses at() and not the index operator: a misspelt name in a group throws std::out_of_range
    // while the window is being built, where the index operator would quietly put a null into the
    // group, which reads as a gap.
    const auto a = [&byName](const char* name) { return byName.at(name); };
    // The mode in force shows as a checked button and menu entry.
    for (const auto& [mode, action] : modeActions())
        action->setCheckable(true);
    // Edit mode is not part of modeActions() and needs its own call. A checkable action flips its
    // own check state when it is triggered, so showMode() has to set the state again from the
    // canvas after a switch or a refusal.
    actions.editMode->setCheckable(true);

    // The zoom box as a tool bar entry, disabled until an image is loaded.
    auto* zoom = new QWidgetAction(this);
    // The widget action takes ownership of the zoom box. As there is a single default widget and
    // no factory for more, the box can show in one container at a time, here the tool bar.
    zoom->setDefaultWidget(d->zoomWidget);
    updateZoomHelp();
    // The box and its action are switched separately, here and in toggleActions(); keep the two in
    // step.
    d->zoomWidget->setEnabled(false);
    zoom->setEnabled(false);
    // This entry is no row of the table, so its member is set by hand, and the lists below use the
    // local variable instead of a lookup by name.
    actions.zoom = zoom;

    // The stored mode and the check mark of the fit-window action describe the same state and are
    // set together, so that they agree from the start.
    d->zoomMode = FIT_WINDOW;
    a("fitWindow")->setChecked(true);
    // Maps each zoom mode to a function instead of a number: the two fit modes compute their
    // factor when asked, from the state at that time, while manual zoom has the fixed factor 1.0.
    d->scalers = {
        {FIT_WINDOW, [this] { return scaleFitWindow(); }},
        {FIT_WIDTH, [this] { return scaleFitWidth(); }},
        {MANUAL_ZOOM, [] { return 1.0; }},
    };
    // The trigger switches the canvas's fill drawing on.
    a("fill_drawing")->trigger();

    // Switched as a whole by toggleActions(). The option to keep the previous scale is left out on
    // purpose of this list's effect: it starts enabled and stays usable without an image.
    actions.zoomActions = {zoom, a("zoomIn"), a("zoomOut"), a("zoomOrg"), a("fitWindow"), a("fitWidth")};
    // The part of the edit menu that follows the modes. Nulls mark the gaps between its sections,
    // so code that loops over a group must test each entry before using it.
    actions.editMenu
        = {a("edit"), a("renameLabel"), a("duplicate"), a("copy"), a("paste"), a("delete"), nullptr, a("undo"),
            a("redo"), a("undoLastPoint"), nullptr, a("removePoint"), nullptr, a("unionShapes"), a("subtractShapes"),
            a("intersectShapes"), a("splitShapes"), a("toMask"), a("toPolygons"), nullptr, a("toggleKeepPrevMode")};
    // The content of the canvas's context menu, used by buildMenus() and again by
    // populateModeActions(). An action added here appears there without further changes.
    actions.menu = {a("createMode"), a("createRectangleMode"), a("createCircleMode"), a("createLineMode"),
        a("createPointMode"), a("createLineStripMode"), a("createAiPolygonBoxMode"), a("createScissorsMode"),
        a("createWandMode"), a("createBrushMode"), a("createEraserMode"), a("createKeypointsMode"), a("editMode"),
        a("edit"), a("duplicate"), a("copy"), a("paste"), a("delete"), a("undo"), a("redo"), a("undoLastPoint"),
        a("removePoint"), a("unionShapes"), a("subtractShapes"), a("intersectShapes"), a("splitShapes"), a("toMask"),
        a("toPolygons")};
    // Switched by toggleActions() together with the zoom group. Commands such as undo, delete or
    // remove point are absent because they depend on the selection, the history or a drawing in
    // progress, not just on an image being open.
    actions.onLoadActive = {a("close"), a("createMode"), a("createRectangleMode"), a("createCircleMode"),
        a("createLineMode"), a("createPointMode"), a("createLineStripMode"), a("createAiPolygonBoxMode"),
        a("createScissorsMode"), a("createWandMode"), a("createBrushMode"), a("createEraserMode"),
        a("createKeypointsMode"), a("editMode"), a("brightnessContrast"), a("renameLabel")};
    // All three start disabled in the table, and toggleActions() does not touch them.
    actions.onShapesPresent = {a("saveAs"), a("hideAll"), a("showAll")};
    // Only four create modes are listed. Six more reach the tool bar as alternatives of the
    // polygon entry, see populateModeActions(); brush and eraser are offered in the menus only.
    actions.tool = {a("open"), a("opendir"), a("openNextImg"), a("openPrevImg"), a("save"), a("deleteFile"), nullptr,
        a("createMode"), a("createAiPolygonBoxMode"), a("createScissorsMode"), a("createWandMode"), a("editMode"),
        a("duplicate"), a("copy"), a("paste"), a("delete"), a("undo"), a("brightnessContrast"), nullptr, zoom,
        a("fitWidth")};

    // Has to come last: the menus take their entries from the members and groups filled above, and
    // would otherwise receive nulls.
    buildMenus();
}

// Builds the help text from the configuration as it is at the time of the call, so it has to be
// called again after the zoom shortcuts change.
void MainWindow::updateZoomHelp()
{
    // The text has two placeholders, and both zoom keys go into the first, joined by a comma; the
    // mouse wheel takes the second. A zoom command without a key leaves its side of the comma
    // empty.
    d->zoomWidget->setWhatsThis(
        fillPlaceholders(tr("Zoom in or out of the image. Also accessible with {} and {} from the canvas."),
            {fmtShortcut(shortcutText(d->_config, "zoom_in") + QLatin1Char(',') + shortcutText(d->_config, "zoom_out")),
                fmtShortcut(QStringLiteral("Ctrl+Wheel"))}));
}

// Creates every menu and the empty tool bar and connects the context menus. The popups made here
// have the window as parent, which deletes them with itself. Called once, from createActions(); a
// second call would add the menu bar entries again.
void MainWindow::buildMenus()
{
    // The shape list's context menu.
    auto* labelMenu = new QMenu(this);
    // The namespace has to be spelled out: inside this class a plain addActions would find the
    // member inherited from QWidget, which hides the free function and accepts neither menus nor
    // this kind of list.
    markora::addActions(labelMenu, {actions.edit, actions.renameLabel, actions.delete_});
    // Without this policy the list does not emit customContextMenuRequested, and the connection
    // below would stay silent.
    d->labelList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(d->labelList, &QWidget::customContextMenuRequested, this,
        guarded([this](const QPoint& point) { popLabelListMenu(point); }));
    // The unique label list's context menu renames the label that was clicked.
    auto* uniqueLabelMenu = new QMenu(this);
    // The same action object also sits in the shape list's menu and the edit menu, so enabling or
    // disabling it once takes effect in all of them.
    markora::addActions(uniqueLabelMenu, {actions.renameLabel});
    d->uniqLabelList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(d->uniqLabelList, &QWidget::customContextMenuRequested, this,
        guarded([this](const QPoint& point) { popUniqueLabelListMenu(point); }));
    // The flag carried by the signal becomes the enabled state directly, so the command, which
    // starts disabled, follows the canvas's vertex selection without a slot of its own.
    connect(d->canvas, &Canvas::vertexSelected, actions.removePoint, &QAction::setEnabled);

    // The menus, in menu bar order; the edit menu is filled with the modes at the end.
    menus.file = menu(tr("&文件"));
    // Stays empty until populateModeActions() fills it.
    menus.edit = menu(tr("&编辑"));
    menus.view = menu(tr("&显示"));
    menus.help = menu(tr("&帮助"));
    menus.recentFiles = new QMenu(tr("打开最近的"), this);
    menus.labelList = labelMenu;
    menus.uniqueLabelList = uniqueLabelMenu;
    const Actions& a = actions;
    const OtherActions& o = otherActions;
    // The recent files menu stands between plain actions, which is why these lists hold QObject
    // pointers; null separates the sections.
    markora::addActions(menus.file,
        {a.open, a.openNextImg, a.openPrevImg, o.opendir, menus.recentFiles, a.save, a.saveAs, a.saveAuto,
            a.changeOutputDir, a.saveWithImageData, a.close, a.deleteFile, nullptr, a.exportDataset, nullptr, o.quit});
    markora::addActions(menus.help, {o.help, o.shortcutList, nullptr, o.about});
    menus.preferences = new QMenu(tr("首选项"), this);
    // Not attached to the menu bar: populateModeActions() places this submenu at the end of the
    // edit menu.
    markora::addActions(menus.preferences, {o.editShortcuts});
    // Each dock supplies its own checkable action, which shows or hides it and also follows when
    // the user closes the dock by its button, so no extra state is kept here.
    markora::addActions(menus.view,
        {d->flag_dock->toggleViewAction(), d->label_dock->toggleViewAction(), d->shape_dock->toggleViewAction(),
            d->file_dock->toggleViewAction(), nullptr, o.fill_drawing, nullptr, o.hideAll, o.showAll, nullptr, a.zoomIn,
            a.zoomOut, a.zoomOrg, a.keepPrevScale, nullptr, a.fitWindow, a.fitWidth, nullptr, a.brightnessContrast});
    // The signal arrives before the menu is displayed, so what updateFileMenu() changes is already
    // in place when the user sees it.
    connect(menus.file, &QMenu::aboutToShow, this, guarded([this] { updateFileMenu(); }));

    // The canvas's context menus: edit commands, and copy or move after a right-button drag.
    menus.canvasEdit = new QMenu(this);
    menus.canvasCopyMove = new QMenu(this);
    // The canvas receives these two menu objects themselves. Later changes must therefore clear
    // and refill them, as populateModeActions() does, rather than create new ones.
    d->canvas->setContextMenus(menus.canvasEdit, menus.canvasCopyMove);
    markora::addActions(menus.canvasEdit, entriesOf(actions.menu));
    // Filled once; populateModeActions() leaves this menu alone.
    markora::addActions(menus.canvasCopyMove, {o.copyHere, o.moveHere});

    // Filled with the `tool` group at the end of construction.
    d->tools = toolbar(tr("Tools"));
}

// Appends a menu at the end of the menu bar, so the order of the calls is the order on screen. The
// menu bar owns the result. Without entries the menu is returned empty, to be filled later.
QMenu* MainWindow::menu(const QString& title, const QList<QObject*>& entries)
{
    QMenu* added = menuBar()->addMenu(title);
    if (!entries.isEmpty())
        markora::addActions(added, entries);
    return added;
}

// Creates a tool bar at the left edge of the window, which owns it, and returns it empty when no
// entries are given.
ToolBar* MainWindow::toolbar(const QString& title, const QList<QObject*>& entries)
{
    auto* bar = new ToolBar(title, this);
    // QMainWindow identifies tool bars by object name when it saves and restores its layout, so
    // the name must be unique. The title "Tools" gives "ToolsToolBar".
    bar->setObjectName(title + QStringLiteral("ToolBar"));
    // Beside the icon, a text takes one short row: every tool fits into the height of a window
    // that is 80 % of a 1000-pixel-high screen.
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (!entries.isEmpty())
        markora::addActions(bar, entries);
    addToolBar(Qt::LeftToolBarArea, bar);
    return bar;
}

// Refills the tool bar, the canvas menu and the edit menu from the groups. Each is cleared first,
// so repeated calls do not duplicate entries. It needs the results of createActions().
void MainWindow::populateModeActions()
{
    d->tools->clear();
    // The six modes given here are missing from the tool group; they are registered with the
    // polygon entry before the entries themselves are added.
    d->tools->setAlternatives(actions.createMode,
        {actions.createRectangleMode, actions.createCircleMode, actions.createLineMode, actions.createPointMode,
            actions.createLineStripMode, actions.createKeypointsMode});
    markora::addActions(d->tools, entriesOf(actions.tool));

    menus.canvasEdit->clear();
    markora::addActions(menus.canvasEdit, entriesOf(actions.menu));

    // Clearing deletes only what the menu itself owns, such as its separators; the commands belong
    // to other parents and can be added again.
    menus.edit->clear();
    QList<QObject*> editEntries {actions.createMode, actions.createRectangleMode, actions.createCircleMode,
        actions.createLineMode, actions.createPointMode, actions.createLineStripMode, actions.createAiPolygonBoxMode,
        actions.createScissorsMode, actions.createWandMode, actions.createBrushMode, actions.createEraserMode,
        actions.createKeypointsMode, actions.editMode};
    // No null stands between the modes and this group, so edit mode and the first edit command are
    // neighbours.
    editEntries.append(entriesOf(actions.editMenu));
    editEntries << nullptr << menus.preferences;
    markora::addActions(menus.edit, editEntries);
}

// Switches the commands that need an open image. The loop over the modes enables the current one
// too, which showMode() then corrects. For false showMode() must not run, since it enables every
// mode action but the current one.
void MainWindow::toggleActions(bool value)
{
    for (QAction* action : actions.zoomActions)
        if (action)
            action->setEnabled(value);
    // Disabling the widget action is paired with the box itself, as at creation.
    d->zoomWidget->setEnabled(value);
    for (QAction* action : actions.onLoadActive)
        if (action)
            action->setEnabled(value);
    // The mode the canvas is in stays the one unavailable (and checked) mode action, so that a
    // new image does not make every mode look available.
    if (value)
        showMode();
    // Needed for the false case, in which showMode() has not refreshed the status line.
    updateStatusLine();
}

// The one table that ties the canvas's mode names to their actions. The names must match those
// given to the slots in createActions(). A mode missing here would not become checkable and would
// never show as current. The pointers are copied from the members, so the list is usable only
// after those are set.
QList<std::pair<QString, QAction*>> MainWindow::modeActions() const
{
    return {
        {QStringLiteral("polygon"), actions.createMode},
        {QStringLiteral("rectangle"), actions.createRectangleMode},
        {QStringLiteral("circle"), actions.createCircleMode},
        {QStringLiteral("line"), actions.createLineMode},
        {QStringLiteral("point"), actions.createPointMode},
        {QStringLiteral("linestrip"), actions.createLineStripMode},
        {QStringLiteral("ai_polygon_box"), actions.createAiPolygonBoxMode},
        {QStringLiteral("scissors_polygon"), actions.createScissorsMode},
        {QStringLiteral("wand_polygon"), actions.createWandMode},
        {QStringLiteral("brush"), actions.createBrushMode},
        {QStringLiteral("eraser"), actions.createEraserMode},
        {QStringLiteral("keypoints"), actions.createKeypointsMode},
    };
}

// Takes the mode from the canvas and keeps no copy, so it can be called at any time to bring the
// actions back in line. It does not ask whether an image is open.
void MainWindow::showMode()
{
    const bool edit = d->canvas->editing();
    const QString createMode = d->canvas->createMode();
    for (const auto& [mode, action] : modeActions()) {
        // The canvas keeps a create mode even while editing, so both conditions count. While a
        // circle is drawn, the circle action is checked and disabled and the rest are enabled; in
        // edit mode no create action is current.
        const bool current = !edit && createMode == mode;
        action->setEnabled(!current);
        action->setChecked(current);
    }
    actions.editMode->setEnabled(!edit);
    actions.editMode->setChecked(edit);
    updateStatusLine();
}

// The single switch between editing and drawing. The mode name is checked even when edit is true,
// because it is passed to the canvas in both cases. An unknown name throws and a cancelled
// template choice returns early, each before the canvas is changed.
void MainWindow::toggleDrawMode(bool edit, const QString& createMode)
{
    // Refuse an unknown mode before anything changes, so the canvas and the actions stay consistent.
    if (!Canvas::isCreateMode(createMode))
        throw std::invalid_argument("Unsupported createMode: " + createMode.toStdString());
    // Keypoints cannot be placed without a template, so the choice comes first and cancelling it
    // keeps the mode in force.
    if (!edit && createMode == QLatin1String("keypoints")) {
        const std::optional<QString> label = chooseKeypointsTemplate();
        if (!label) {
            showMode(); // the action just triggered is checked; the mode in force is not
            return;
        }
        d->canvas->setKeypointsLabel(*label);
    }

    // The tool entered decides which selection stays, so it is in place before edit mode ends.
    if (edit) {
        d->canvas->setEditing(true);
        // Returning to edit mode also replaces the canvas's create mode; setEditMode() passes
        // none, so the declared default is stored and the last drawing mode is forgotten.
        d->canvas->setCreateMode(createMode);
    } else {
        d->canvas->setCreateMode(createMode);
        d->canvas->setEditing(false);
    }
    // Reads the canvas back, so it must follow both setters.
    showMode();
}

// Finds the template without asking where possible: first the label of a selected shape, then a
// selected entry of the unique label list, then the only template there is. Otherwise the user
// chooses. An empty result means that nothing may be started, either for lack of templates or
// because the dialog was cancelled.
std::optional<QString> MainWindow::chooseKeypointsTemplate()
{
    const Skeletons& skeletons = Skeletons::installed();
    // The label is optional and is tested before it is read. The first selected shape whose label
    // has a template wins, and shapes with other labels are passed over.
    for (const ShapePtr& shape : d->canvas->selectedShapes())
        if (shape->label && skeletons.find(*shape->label))
            return *shape->label;
    for (const QListWidgetItem* item : d->uniqLabelList->selectedItems()) {
        // The label comes from the item's data, not from its displayed text, which need not be the
        // same.
        const QString label = item->data(Qt::UserRole).toString();
        if (skeletons.find(label))
            return label;
    }
    const QStringList labels = skeletons.labels();
    if (labels.isEmpty()) {
        errorMessage(tr("创建关键点"), tr("没有关键点模板：请在配置的 skeletons 下添加一个").toHtmlEscaped());
        return std::nullopt;
    }
    // One template leaves nothing to choose.
    if (labels.size() == 1)
        return labels.first();
    bool ok = false;
    // Preselects the template used last. With the labels "face", "hand" and "person", "hand" gives
    // 1; a label no longer listed gives -1, which is raised to 0, the first entry.
    const int last = std::max(0, labels.indexOf(d->canvas->keypointsLabel()));
    // The false makes the box read-only, so the answer is one of the listed labels and not free
    // text.
    const QString chosen = QInputDialog::getItem(this, tr("创建关键点"), tr("关键点模板:"), labels, last, false, &ok);
    // Cancelling is reported through ok, so the returned text alone must not be taken as a choice.
    if (!ok || chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

void MainWindow::setEditMode()
{
    toggleDrawMode(true);
}

// Swaps the commands when a drawing starts or ends. During a drawing only its last point can be
// taken back; undo, redo, delete and edit mode, which act on finished shapes or would leave the
// drawing, wait until it is over.
void MainWindow::toggleDrawingSensitive(bool drawing)
{
    actions.editMode->setEnabled(!drawing);
    actions.undoLastPoint->setEnabled(drawing);
    actions.undo->setEnabled(!drawing);
    // Redo also needs an undone step to return to, so the end of a drawing alone does not enable
    // it.
    actions.redo->setEnabled(!drawing && d->canvas->isShapeRedoable());
    // Delete needs a selection: a drawing cancelled with nothing selected leaves nothing to delete.
    actions.delete_->setEnabled(!drawing && !d->canvas->selectedShapes().isEmpty());
}

void MainWindow::popLabelListMenu(const QPoint& point)
{
    // The point is relative to the list, while exec() expects screen coordinates. The call returns
    // only when the menu closes.
    menus.labelList->exec(d->labelList->mapToGlobal(point));
}

// Returns the first candidate that exists: beside the program, in the documentation folder
// relative to it, at the configured installation path, and last in the source tree.
QUrl MainWindow::tutorialUrl()
{
    // A README shipped beside the program (or in its documentation folder) is preferred to the
    // web page, so the help works offline and matches the installed version.
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
        {appDir + QStringLiteral("/README.md"), appDir + QStringLiteral("/../share/doc/markora/README.md"),
            TUTORIAL_URL, QStringLiteral(MARKORA_SOURCE_DIR "/README.md")}) {
        // The test comes first because canonicalFilePath() is empty for a missing file. It also
        // resolves links and "..", so "/usr/bin/../share/doc/markora/README.md" becomes
        // "/usr/share/doc/markora/README.md", given no links on the way.
        if (QFileInfo::exists(candidate))
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath());
    }
    // No candidate exists: the installation path is still returned, so that tutorial() has a path
    // to show.
    return QUrl::fromLocalFile(TUTORIAL_URL);
}

void MainWindow::tutorial()
{
    const QUrl url = tutorialUrl();
    // True means that the system accepted the request; only a refusal leads to the message below.
    if (QDesktopServices::openUrl(url))
        return;
    // Nothing on this system opens the page (no web browser is set up): the path lets the
    // reader open it by other means, so it can be selected and copied.
    QMessageBox box(QMessageBox::Information, tr("Tutorial"),
        tr("No web browser is set up to show the tutorial. It is the file:\n%1")
            .arg(QDir::toNativeSeparators(url.toLocalFile())),
        QMessageBox::Ok, this);
    // Keeps characters such as "<" or "&" in the path from being read as markup, so that what is
    // copied is the real path.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

} // namespace markora
