// Actions, menus and modes: every command of the window, the groups through which the other
// concerns switch commands together, the menu bar, the context menus, the tool bar and the
// switching between edit mode and the six create modes.
#include "window/main_window.h"

#include "core/logger.h"
#include "window/slot_guard.h"
#include "widgets/canvas.h"
#include "widgets/label_list_widget.h"
#include "widgets/qt_helpers.h"
#include "widgets/tool_bar.h"
#include "widgets/zoom_widget.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <QWidgetAction>

#include <stdexcept>
#include <utility>

namespace markora {

// The project's documentation is its README: installed into the documentation folder, and in
// the source tree for a program run from its build folder.
const QString MainWindow::TUTORIAL_URL = QStringLiteral(MARKORA_DOC_DIR "/README.md");

using detail::guarded;

namespace {

QList<QObject*> entriesOf(const MainWindow::ActionGroup& group)
{
    QList<QObject*> entries;
    entries.reserve(group.size());
    for (QAction* action : group)
        entries.append(action);
    return entries;
}

/// The key sequences configured for one action: a text gives one, a list several, null none.
QStringList shortcutsOf(const Json& config, const char* name)
{
    QStringList result;
    if (!config.is_object() || !config.contains("shortcuts") || !config["shortcuts"].is_object())
        return result;
    const Json& shortcuts = config["shortcuts"];
    if (!shortcuts.contains(name))
        return result;
    const Json& value = shortcuts[name];
    if (value.is_string()) {
        result.append(QString::fromStdString(value.get<std::string>()));
    } else if (value.is_array()) {
        for (const Json& entry : value)
            if (entry.is_string())
                result.append(QString::fromStdString(entry.get<std::string>()));
    }
    return result;
}

/// The text form of a zoom shortcut inside the zoom box's help: a list shows its first key
/// sequence (the one the menus show), null shows nothing.
QString shortcutText(const Json& config, const char* name)
{
    const QStringList sequences = shortcutsOf(config, name);
    return sequences.isEmpty() ? QString() : sequences.first();
}

bool configFlag(const Json& config, const char* key)
{
    return config.is_object() && config.contains(key) && config[key].is_boolean() && config[key].get<bool>();
}

/// Replaces the "{}" placeholders of `text` in order by `values`.
QString fillPlaceholders(QString text, const QStringList& values)
{
    int from = 0;
    for (const QString& value : values) {
        const int at = text.indexOf(QLatin1String("{}"), from);
        if (at < 0)
            break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

} // namespace

void MainWindow::createActions()
{
    const Json& config = _config;
    auto sc = [&config](const char* name) { return shortcutsOf(config, name); };

    // 1. The action table, in the order of creation.
    auto* quit = newAction(this, tr("&退出"), guarded([this] { close(); }), sc("quit"), QStringLiteral("quit"),
                           tr("退出"));
    auto* open = newAction(this, tr("&打开"), guarded([this] { openFile(); }), sc("open"), QStringLiteral("open"),
                           tr("打开图片或标签"));
    auto* opendir = newAction(this, tr("&打开\n文件夹"), guarded([this](bool checked) { openDirDialog(checked); }),
                              sc("open_dir"), QStringLiteral("open"), tr("打开文件夹"));
    auto* openNextImg = newAction(this, tr("&下一张"), guarded([this](bool checked) { this->openNextImg(checked); }),
                                  sc("open_next"), QStringLiteral("next"), tr("按住Ctl+Shift可复制标签"), false,
                                  false);
    auto* openPrevImg = newAction(this, tr("&上一张"), guarded([this](bool checked) { this->openPrevImg(checked); }),
                                  sc("open_prev"), QStringLiteral("prev"), tr("按住Ctl+Shift可复制标签)"), false,
                                  false);
    auto* save = newAction(this, tr("&保存"), guarded([this] { saveFile(); }), sc("save"), QStringLiteral("save"),
                           tr("保存标签到文件"), false, false);
    auto* saveAs = newAction(this, tr("&保存为"), guarded([this] { saveFileAs(); }), sc("save_as"),
                             QStringLiteral("save-as"), tr("保存标签到不同文件"), false, false);
    auto* deleteFile = newAction(this, tr("&删除文件"), guarded([this] { this->deleteFile(); }), sc("delete_file"),
                                 QStringLiteral("delete"), tr("删除当前标签文件"), false, false);
    auto* changeOutputDir = newAction(this, tr("&更改输出文件夹"), guarded([this] { changeOutputDirDialog(); }),
                                      sc("save_to"), QStringLiteral("open"), tr("更改加载/保存批注的位置"));
    // Toggling only changes the check state, which the auto-save test reads.
    auto* saveAuto = newAction(this, tr("自动保存"), nullptr, {}, QStringLiteral("save"), tr("Save automatically"),
                               true, true);
    saveAuto->setChecked(configFlag(config, "auto_save"));
    auto* saveWithImageData = newAction(this, tr("与图像数据一起保存"),
                                        guarded([this](bool checked) { enableSaveImageWithData(checked); }), {},
                                        QString(), tr("Save image data in label file"), true, true,
                                        configFlag(config, "store_data"));
    auto* close = newAction(this, tr("&关闭"), guarded([this] { closeFile(); }), sc("close"), QStringLiteral("close"),
                            tr("关闭最近的文件"));
    auto* toggleKeepPrevMode = newAction(this, tr("保留之前的批注"), guarded([this] { this->toggleKeepPrevMode(); }),
                                         sc("toggle_keep_prev_mode"), QString(),
                                         tr("Toggle \"keep pevious annotation\" mode"), true);
    toggleKeepPrevMode->setChecked(configFlag(config, "keep_prev"));

    auto createAction = [&](const QString& text, const char* shortcut, const QString& tip, const QString& mode) {
        return newAction(this, text, guarded([this, mode] { toggleDrawMode(false, mode); }), sc(shortcut),
                         QStringLiteral("objects"), tip, false, false);
    };
    auto* createMode = createAction(tr("创建\n多边形"), "create_polygon", tr("开始绘制多边形"), QStringLiteral("polygon"));
    auto* createRectangleMode =
        createAction(tr("绘制矩形"), "create_rectangle", tr("开始绘制矩形"), QStringLiteral("rectangle"));
    auto* createCircleMode = createAction(tr("创建圆"), "create_circle", tr("开始绘制圆"), QStringLiteral("circle"));
    auto* createLineMode = createAction(tr("创建线条"), "create_line", tr("开始绘制线条"), QStringLiteral("line"));
    auto* createPointMode = createAction(tr("创建点"), "create_point", tr("开始绘制点"), QStringLiteral("point"));
    auto* createLineStripMode = createAction(tr("创建线段"), "create_linestrip", tr("开始绘制线段. ctrl+鼠标左键终止."),
                                             QStringLiteral("linestrip"));
    auto* editMode = newAction(this, tr("编辑\n多边形"), guarded([this] { setEditMode(); }), sc("edit_polygon"),
                               QStringLiteral("edit"), tr("移动和编辑选定多边形"), false, false);

    auto* delete_ = newAction(this, tr("删除\n多边形"), guarded([this] { deleteSelectedShape(); }),
                              sc("delete_polygon"), QStringLiteral("cancel"), tr("删除选定多边形"), false, false);
    auto* duplicate = newAction(this, tr("生成副本"), guarded([this] { duplicateSelectedShape(); }),
                                sc("duplicate_polygon"), QStringLiteral("copy"), tr("创建选定多边形的副本"), false,
                                false);
    auto* copy = newAction(this, tr("复制"), guarded([this] { copySelectedShape(); }), sc("copy_polygon"),
                           QStringLiteral("copy_clipboard"), tr("将选定多边形复制到剪贴板"), false, false);
    auto* paste = newAction(this, tr("粘贴\n多边形"), guarded([this] { pasteSelectedShape(); }), sc("paste_polygon"),
                            QStringLiteral("paste"), tr("粘贴复制的多边形"), false, false);
    auto* undoLastPoint = newAction(this, tr("撤消上一个点"), guarded([this] { canvas->undoLastPoint(); }),
                                    sc("undo_last_point"), QStringLiteral("undo"), tr("撤消上次绘制的点"), false,
                                    false);
    auto* removePoint = newAction(this, tr("移除选定点"), guarded([this] { removeSelectedPoint(); }),
                                  sc("remove_selected_point"), QStringLiteral("edit"), tr("从多边形中移除选定点"),
                                  false, false);
    auto* undo = newAction(this, tr("撤销"), guarded([this] { undoShapeEdit(); }), sc("undo"), QStringLiteral("undo"),
                           tr("撤消上次添加和编辑形状"), false, false);
    auto* hideAll = newAction(this, tr("&隐藏多边形"), guarded([this] { togglePolygons(false); }), {},
                              QStringLiteral("eye"), tr("隐藏所有多边形"), false, false);
    auto* showAll = newAction(this, tr("&显示多边形"), guarded([this] { togglePolygons(true); }), {},
                              QStringLiteral("eye"), tr("显示所有多边形"), false, false);
    auto* help = newAction(this, tr("&说明"), guarded([this] { tutorial(); }), {}, QStringLiteral("help"),
                           tr("说明页面"));

    // 2. The zoom box as a tool bar entry, disabled until an image is loaded.
    auto* zoom = new QWidgetAction(this);
    zoom->setDefaultWidget(zoomWidget);
    zoomWidget->setWhatsThis(fillPlaceholders(
        tr("Zoom in or out of the image. Also accessible with {} and {} from the canvas."),
        {fmtShortcut(shortcutText(config, "zoom_in") + QLatin1Char(',') + shortcutText(config, "zoom_out")),
         fmtShortcut(QStringLiteral("Ctrl+Wheel"))}));
    zoomWidget->setEnabled(false);
    zoom->setEnabled(false);

    // 3. The zoom actions.
    auto* zoomIn = newAction(this, tr("放&大"), guarded([this] { addZoom(1.1); }), sc("zoom_in"),
                             QStringLiteral("zoom-in"), tr("提升缩放级别"), false, false);
    auto* zoomOut = newAction(this, tr("&缩小"), guarded([this] { addZoom(0.9); }), sc("zoom_out"),
                              QStringLiteral("zoom-out"), tr("减小缩放级别"), false, false);
    auto* zoomOrg = newAction(this, tr("&原始大小"), guarded([this] { setZoom(100); }), sc("zoom_to_original"),
                              QStringLiteral("zoom"), tr("缩放回 初始大小"), false, false);
    auto* keepPrevScale = newAction(this, tr("&保持之前的比例"),
                                    guarded([this](bool checked) { enableKeepPrevScale(checked); }), {}, QString(),
                                    tr("保持之前的缩放比例"), true, true, configFlag(config, "keep_prev_scale"));
    auto* fitWindow = newAction(this, tr("&适配窗口"), guarded([this](bool checked) { setFitWindow(checked); }),
                                sc("fit_window"), QStringLiteral("fit-window"), tr("缩放跟随窗口尺寸"), true, false);
    auto* fitWidth = newAction(this, tr("适配宽度"), guarded([this](bool checked) { setFitWidth(checked); }),
                               sc("fit_width"), QStringLiteral("fit-width"), tr("缩放跟随窗口宽度"), true, false);
    auto* brightnessContrast = newAction(this, tr("&亮度 对比度"),
                                         guarded([this](bool checked) { this->brightnessContrast(checked); }), {},
                                         QStringLiteral("color"), tr("调整亮度和对比度"), false, false);
    const ActionGroup zoomActions{zoom, zoomIn, zoomOut, zoomOrg, fitWindow, fitWidth};

    // 4. Zoom mode and the scale each mode gives.
    zoomMode = FIT_WINDOW;
    fitWindow->setChecked(true);
    scalers = {
        {FIT_WINDOW, [this] { return scaleFitWindow(); }},
        {FIT_WIDTH, [this] { return scaleFitWidth(); }},
        {MANUAL_ZOOM, [] { return 1.0; }},
    };

    // 5. Label editing and fill drawing; the trigger switches the canvas's fill drawing on.
    auto* edit = newAction(this, tr("编辑标签"), guarded([this] { editLabel(); }), sc("edit_label"),
                           QStringLiteral("edit"), tr("修改选定多边形的标签"), false, false);
    auto* fill_drawing = newAction(this, tr("填充绘制多边形"),
                                   guarded([this](bool checked) { canvas->setFillDrawing(checked); }), {},
                                   QStringLiteral("color"), tr("Fill polygon while drawing"), true, true);
    fill_drawing->trigger();

    // 6. The shape list's context menu.
    auto* labelMenu = new QMenu(this);
    markora::addActions(labelMenu, {edit, delete_});
    labelList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(labelList, &QWidget::customContextMenuRequested, this,
            guarded([this](const QPoint& point) { popLabelListMenu(point); }));

    // 7. The actions record.
    actions.saveAuto = saveAuto;
    actions.saveWithImageData = saveWithImageData;
    actions.changeOutputDir = changeOutputDir;
    actions.save = save;
    actions.saveAs = saveAs;
    actions.open = open;
    actions.close = close;
    actions.deleteFile = deleteFile;
    actions.toggleKeepPrevMode = toggleKeepPrevMode;
    actions.delete_ = delete_;
    actions.edit = edit;
    actions.duplicate = duplicate;
    actions.copy = copy;
    actions.paste = paste;
    actions.undoLastPoint = undoLastPoint;
    actions.undo = undo;
    actions.removePoint = removePoint;
    actions.createMode = createMode;
    actions.editMode = editMode;
    actions.createRectangleMode = createRectangleMode;
    actions.createCircleMode = createCircleMode;
    actions.createLineMode = createLineMode;
    actions.createPointMode = createPointMode;
    actions.createLineStripMode = createLineStripMode;
    actions.zoom = zoom;
    actions.zoomIn = zoomIn;
    actions.zoomOut = zoomOut;
    actions.zoomOrg = zoomOrg;
    actions.keepPrevScale = keepPrevScale;
    actions.fitWindow = fitWindow;
    actions.fitWidth = fitWidth;
    actions.brightnessContrast = brightnessContrast;
    actions.openNextImg = openNextImg;
    actions.openPrevImg = openPrevImg;
    actions.zoomActions = zoomActions;
    actions.editMenu = {edit, duplicate, delete_, nullptr, undo, undoLastPoint, nullptr, removePoint, nullptr,
                        toggleKeepPrevMode};
    actions.menu = {createMode, createRectangleMode, createCircleMode, createLineMode, createPointMode,
                    createLineStripMode, editMode, edit, duplicate, copy, paste, delete_, undo, undoLastPoint,
                    removePoint};
    actions.onLoadActive = {close, createMode, createRectangleMode, createCircleMode, createLineMode,
                            createPointMode, createLineStripMode, editMode, brightnessContrast};
    actions.onShapesPresent = {saveAs, hideAll, showAll};

    otherActions.quit = quit;
    otherActions.opendir = opendir;
    otherActions.hideAll = hideAll;
    otherActions.showAll = showAll;
    otherActions.help = help;
    otherActions.fill_drawing = fill_drawing;

    connect(canvas, &Canvas::vertexSelected, removePoint, &QAction::setEnabled);

    // 8. The menus, in menu bar order.
    menus.file = menu(tr("&文件"));
    menus.edit = menu(tr("&编辑"));
    menus.view = menu(tr("&显示"));
    menus.help = menu(tr("&帮助"));
    menus.recentFiles = new QMenu(tr("打开最近的"), this);
    menus.labelList = labelMenu;

    // 9. File, help and view menus; the edit menu is filled with the modes at the end.
    markora::addActions(menus.file, {open, openNextImg, openPrevImg, opendir, menus.recentFiles, save, saveAs, saveAuto,
                            changeOutputDir, saveWithImageData, close, deleteFile, nullptr, quit});
    markora::addActions(menus.help, {help});
    markora::addActions(menus.view, {flag_dock->toggleViewAction(), label_dock->toggleViewAction(),
                            shape_dock->toggleViewAction(), file_dock->toggleViewAction(), nullptr, fill_drawing,
                            nullptr, hideAll, showAll, nullptr, zoomIn, zoomOut, zoomOrg, keepPrevScale, nullptr,
                            fitWindow, fitWidth, nullptr, brightnessContrast});
    connect(menus.file, &QMenu::aboutToShow, this, guarded([this] { updateFileMenu(); }));

    // 10. The canvas's context menus: edit commands, and copy or move after a right-button drag.
    for (QMenu*& canvasMenu : canvas->menus)
        if (!canvasMenu)
            canvasMenu = new QMenu(canvas);
    markora::addActions(canvas->menus[0], entriesOf(actions.menu));
    auto* copyHere = newAction(this, tr("&Copy here"), guarded([this] { copyShape(); }));
    auto* moveHere = newAction(this, tr("&Move here"), guarded([this] { moveShape(); }));
    markora::addActions(canvas->menus[1], {copyHere, moveHere});
    otherActions.copyHere = copyHere;
    otherActions.moveHere = moveHere;

    // 11. The tool bar; filled with the `tool` group at the end of construction.
    tools = toolbar(tr("Tools"));
    actions.tool = {open, opendir, openNextImg, openPrevImg, save, deleteFile, nullptr, createMode, editMode,
                    duplicate, copy, paste, delete_, undo, brightnessContrast, nullptr, zoom, fitWidth};
}

QMenu* MainWindow::menu(const QString& title, const QList<QObject*>& entries)
{
    QMenu* added = menuBar()->addMenu(title);
    if (!entries.isEmpty())
        markora::addActions(added, entries);
    return added;
}

ToolBar* MainWindow::toolbar(const QString& title, const QList<QObject*>& entries)
{
    auto* bar = new ToolBar(title, this);
    bar->setObjectName(title + QStringLiteral("ToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (!entries.isEmpty())
        markora::addActions(bar, entries);
    addToolBar(Qt::LeftToolBarArea, bar);
    return bar;
}

void MainWindow::populateModeActions()
{
    tools->clear();
    markora::addActions(tools, entriesOf(actions.tool));

    canvas->menus[0]->clear();
    markora::addActions(canvas->menus[0], entriesOf(actions.menu));

    menus.edit->clear();
    QList<QObject*> editEntries{actions.createMode,     actions.createRectangleMode, actions.createCircleMode,
                                actions.createLineMode, actions.createPointMode,     actions.createLineStripMode,
                                actions.editMode};
    editEntries.append(entriesOf(actions.editMenu));
    markora::addActions(menus.edit, editEntries);
}

void MainWindow::toggleActions(bool value)
{
    for (QAction* action : actions.zoomActions)
        if (action)
            action->setEnabled(value);
    zoomWidget->setEnabled(value);
    for (QAction* action : actions.onLoadActive)
        if (action)
            action->setEnabled(value);
}

void MainWindow::toggleDrawMode(bool edit, const QString& createMode)
{
    const std::pair<const char*, QAction*> createActions[] = {
        {"polygon", actions.createMode},   {"rectangle", actions.createRectangleMode},
        {"circle", actions.createCircleMode}, {"line", actions.createLineMode},
        {"point", actions.createPointMode}, {"linestrip", actions.createLineStripMode},
    };
    // Refuse an unknown mode before anything changes, so the canvas and the actions stay consistent.
    if (!Shape::SHAPE_TYPES.contains(createMode))
        throw std::invalid_argument("Unsupported createMode: " + createMode.toStdString());

    canvas->setEditing(edit);
    canvas->setCreateMode(createMode);
    for (const auto& [mode, action] : createActions)
        action->setEnabled(edit || createMode != QLatin1String(mode));
    actions.editMode->setEnabled(!edit);
}

void MainWindow::setEditMode()
{
    toggleDrawMode(true);
}

void MainWindow::toggleDrawingSensitive(bool drawing)
{
    actions.editMode->setEnabled(!drawing);
    actions.undoLastPoint->setEnabled(drawing);
    actions.undo->setEnabled(!drawing);
    actions.delete_->setEnabled(!drawing);
}

void MainWindow::popLabelListMenu(const QPoint& point)
{
    menus.labelList->exec(labelList->mapToGlobal(point));
}

QUrl MainWindow::tutorialUrl()
{
    // A README shipped beside the program (or in its documentation folder) is preferred to the
    // web page, so the help works offline and matches the installed version.
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {appDir + QStringLiteral("/README.md"),
                                     appDir + QStringLiteral("/../share/doc/markora/README.md"),
                                     TUTORIAL_URL,
                                     QStringLiteral(MARKORA_SOURCE_DIR "/README.md")}) {
        if (QFileInfo::exists(candidate))
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath());
    }
    return QUrl::fromLocalFile(TUTORIAL_URL);
}

void MainWindow::tutorial()
{
    QDesktopServices::openUrl(tutorialUrl());
}

} // namespace markora
