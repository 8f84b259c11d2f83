// The window frame: construction, the docks, the canvas in its scroll area, the settings
// store, closing, and the small services the other concerns share.
#include "window/main_window.h"
#include "window/main_window_p.h"
#include "window/video_document.h"

#include "core/config.h"
#include "core/config_value.h"
#include "core/edit_journal.h"
#include "core/logger.h"
#include "widgets/canvas/canvas.h"
#include "widgets/file_list_widget.h"
#include "widgets/label_dialog.h"
#include "widgets/label_list_widget.h"
#include "widgets/tool_bar.h"
#include "widgets/unique_label_qlist_widget.h"
#include "widgets/zoom_widget.h"
#include "window/slot_guard.h"
#include "window/status_line.h"
#include "window/window_helpers.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <exception>

namespace markora {

namespace {

using config::member;
using config::text;
using config::texts;

// Builds the main window in one fixed sequence: configuration, docks, canvas, actions, start
// document, then the saved layout. Widgets and document state live in the private object d, which
// the build steps fill and the later methods read. Signals from the canvas and the lists are wired
// to the window's handlers, mostly through guarded(), while updateStatusLine() shows the state
// that results. Work that must wait for the event loop goes through queueEvent(), resetState()
// drops the current document, and closeEvent() stores what restoreSettings() reads at the next
// start.
QColor colorOr(const Json& value, const QColor& fallback)
{
    return config::color(value).value_or(fallback);
}

// Starts from no features and adds one for each key that is on: closable and movable on with
// floatable off gives a dock that can be closed and moved but not floated.
QDockWidget::DockWidgetFeatures dockFeatures(const Json& dock)
{
    QDockWidget::DockWidgetFeatures features = QDockWidget::NoDockWidgetFeatures;
    const auto on = [&dock](const char* key) { return config::flag(member(dock, key)); };
    if (on("closable"))
        features |= QDockWidget::DockWidgetClosable;
    if (on("floatable"))
        features |= QDockWidget::DockWidgetFloatable;
    if (on("movable"))
        features |= QDockWidget::DockWidgetMovable;
    return features;
}

// Turns an empty argument into no value, so that later code tests presence instead of emptiness.
std::optional<QString> given(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

/// Rows as wide as the list whatever their text, so that the view elides a long path instead
/// of widening the rows past the visible list.
class FitToListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Only the width is dropped: a hint of 900 by 20 becomes 0 by 20, so the row height still
        // follows the font and style.
        size.setWidth(0);
        return size;
    }
};

/// The window on first start: a share of the available area of the screen that holds the
/// pointer (where the user is looking), centred on it.
QRect firstStartGeometry()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // screenAt() gives null when the pointer lies on no screen.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all there is no area to take a share of, so a fixed size serves.
    if (!screen)
        return QRect(0, 0, 1024, 768);
    const QRect area = screen->availableGeometry();
    // The size is rounded to whole pixels and then centred. Were the share 0.5, an area of 1920 by
    // 1040 at (0, 0) would give 960 by 520 at (480, 260).
    const QSize size(qRound(area.width() * MainWindow::FIRST_START_SCREEN_SHARE),
        qRound(area.height() * MainWindow::FIRST_START_SCREEN_SHARE));
    return QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, area);
}

} // namespace

// The order of the calls matters: the docks and the canvas must exist before placeDocks() and the
// handlers use them, setUpStartDocument() decides d->filename before it is tested below, and
// restoreSettings() needs every dock in place to lay it out.
MainWindow::MainWindow(std::optional<Json> config, const QString& filename_, const QString& output,
    const QString& output_file_, const QString& output_dir_, QWidget* parent)
    : QMainWindow(parent)
    , d(std::make_unique<MainWindowPrivate>())
{
    // The deprecated output argument counts only when output_file is empty; given both,
    // output_file wins.
    QString outputFile = output_file_;
    if (!output.isEmpty()) {
        LOG_WARNING("argument output is deprecated, use output_file instead");
        if (outputFile.isEmpty())
            outputFile = output;
    }
    // Set before any build step, as they all look up their options in d->_config. get_config() is
    // called only when the caller passed no configuration.
    d->_config = config ? std::move(*config) : get_config();
    d->journal = std::make_unique<EditJournal>();
    d->journal->prune();

    applyShapeStyle();
    setWindowTitle(detail::kAppName);
    buildLabelDocks();
    buildFileDock();
    buildCanvas();
    placeDocks();
    createActions();
    buildChannelControls();
    buildPageControls();
    buildVideoControls();
    statusBar()->showMessage(tr("%1 started.").arg(QCoreApplication::applicationName()));
    // updateStatusLine() uses this pointer without a null check, so nothing that leads there may
    // run earlier, although the canvas's statusMessage connection is already made.
    d->statusLine = new StatusLine(this);
    statusBar()->addPermanentWidget(d->statusLine);
    statusBar()->show();
    setUpStartDocument(filename_, outputFile, output_dir_);
    restoreSettings();
    updateFileMenu();
    if (d->filename) {
        // A copy, because the queued call runs after the constructor has returned, when
        // d->filename may hold something else.
        const QString start = *d->filename;
        queueEvent([this, start] { loadFile(start); });
    } else if (folderScanRunning()) {
        d->scanLoad = true; // a large start folder: its first image loads as soon as it is found
    }
    connect(d->zoomWidget, QOverload<int>::of(&QSpinBox::valueChanged), this, guarded([this] {
        paintCanvas();
        updateStatusLine();
    }));
    // This signal is already connected in buildFileDock(). Qt calls slots in the order they were
    // connected, so the status line is refreshed after fileSelectionChanged() has run.
    connect(d->fileListWidget, &FileListWidget::rowSelectionChanged, this, guarded([this] { updateStatusLine(); }));
    populateModeActions();
    updateStatusLine();
}

void MainWindow::applyShapeStyle()
{
    // Class-wide shape styles, for shapes without colours of their own.
    const Json& shapeConfig = member(d->_config, "shape");
    // A colour that is absent or can't be read falls back to its built-in default, one key at a
    // time, so a partly filled shape section still works.
    Shape::defaults.line_color = colorOr(member(shapeConfig, "line_color"), DEFAULT_LINE_COLOR);
    Shape::defaults.fill_color = colorOr(member(shapeConfig, "fill_color"), DEFAULT_FILL_COLOR);
    Shape::defaults.select_line_color = colorOr(member(shapeConfig, "select_line_color"), DEFAULT_SELECT_LINE_COLOR);
    Shape::defaults.select_fill_color = colorOr(member(shapeConfig, "select_fill_color"), DEFAULT_SELECT_FILL_COLOR);
    Shape::defaults.vertex_fill_color = colorOr(member(shapeConfig, "vertex_fill_color"), DEFAULT_VERTEX_FILL_COLOR);
    Shape::defaults.hvertex_fill_color = colorOr(member(shapeConfig, "hvertex_fill_color"), DEFAULT_HVERTEX_FILL_COLOR);
    // There is no fallback constant here: without a number in the configuration, the point size
    // already in Shape::defaults stays.
    if (const auto pointSize = config::number(member(shapeConfig, "point_size")))
        Shape::defaults.point_size = *pointSize;
}

void MainWindow::buildLabelDocks()
{
    const Json& completion = member(d->_config, "label_completion");
    // label_completion may be something other than a string; it is then passed on as its JSON
    // text, so a plain false arrives as the word "false".
    d->labelDialog = new LabelDialog(QString(), this, texts(member(d->_config, "labels")),
        config::flag(member(d->_config, "sort_labels"), true),
        config::flag(member(d->_config, "show_label_text_field"), true),
        completion.is_string() ? text(completion) : QString::fromStdString(completion.dump()),
        member(d->_config, "fit_to_content"), member(d->_config, "label_flags"));

    d->labelList = new LabelListWidget();

    // The initial flags are filled before the dirty marking is connected.
    d->flag_dock = new QDockWidget(tr("Flags"), this);
    // saveState() and restoreState() recognise a dock by its object name. It must therefore stay
    // the same between versions and is not translated, unlike the title.
    d->flag_dock->setObjectName(QStringLiteral("Flags"));
    d->flag_widget = new QListWidget();
    const QStringList flagNames = texts(member(d->_config, "flags"));
    if (!flagNames.isEmpty()) {
        Json initialFlags = Json::object();
        for (const QString& name : flagNames)
            initialFlags[name.toStdString()] = false;
        loadFlags(initialFlags);
    }
    d->flag_dock->setWidget(d->flag_widget);
    // Connected only now, since itemChanged also fires when code fills the list, and the initial
    // flags would then count as an edit.
    connect(d->flag_widget, &QListWidget::itemChanged, this, guarded([this] { markChangedOutsideHistory(); }));

    connect(d->labelList, &LabelListWidget::itemSelectionChanged, this, guarded([this] { labelSelectionChanged(); }));
    connect(d->labelList, &LabelListWidget::itemDoubleClicked, this,
        guarded([this](LabelListWidgetItem* item) { editLabel(item); }));
    connect(d->labelList, &LabelListWidget::itemChanged, this,
        guarded([this](LabelListWidgetItem* item) { labelItemChanged(item); }));
    connect(d->labelList, &LabelListWidget::itemDropped, this, guarded([this] { labelOrderChanged(); }));

    d->shape_dock = new QDockWidget(tr("多边形标签"), this);
    d->shape_dock->setObjectName(QStringLiteral("Labels"));
    // The dock takes ownership of the list, which was created without a parent.
    d->shape_dock->setWidget(d->labelList);

    // With automatic colours, the colours follow the order of the configured labels.
    d->uniqLabelList = new UniqueLabelQListWidget();
    d->uniqLabelList->setToolTip(tr("Select label to start annotating for it. Press 'Esc' to deselect."));
    for (const QString& label : texts(member(d->_config, "labels"))) {
        QListWidgetItem* item = d->uniqLabelList->createItemFromLabel(label);
        d->uniqLabelList->addItem(item);
        const QColor rgb = _get_rgb_by_label(label);
        d->uniqLabelList->setItemLabel(item, label, rgb);
    }

    d->label_dock = new QDockWidget(tr("标签列表"), this);
    d->label_dock->setObjectName(QStringLiteral("Label List"));
    d->label_dock->setWidget(d->uniqLabelList);
}

void MainWindow::buildFileDock()
{
    d->fileSearch = new QLineEdit();
    d->fileSearch->setPlaceholderText(tr("查找文件名"));
    connect(d->fileSearch, &QLineEdit::textChanged, this, guarded([this] { fileSearchChanged(); }));
    // Enter or Escape ends the search: the canvas takes the keys again, so that D and A move
    // through the images instead of typing into the field.
    const auto leaveSearch = [this] { d->canvas->setFocus(Qt::OtherFocusReason); };
    // The lambda looks up d->canvas when it runs, not here: the canvas is built only after this
    // dock.
    connect(d->fileSearch, &QLineEdit::returnPressed, this, leaveSearch);
    // WidgetShortcut limits the key to the moments when the search field has the focus, so Escape
    // keeps its other uses elsewhere in the window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), d->fileSearch, nullptr, nullptr, Qt::WidgetShortcut);
    connect(escape, &QShortcut::activated, this, leaveSearch);
    d->fileListWidget = new FileListWidget();
    // Long folder paths would hide what tells the images apart: the rows keep the whole path
    // (as text and tooltip) but show its end, and never scroll sideways.
    d->fileListWidget->setTextElideMode(Qt::ElideLeft);
    d->fileListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A view does not own its delegate, so the list is made its parent to have it deleted along
    // with the list.
    d->fileListWidget->setItemDelegate(new FitToListDelegate(d->fileListWidget));
    connect(d->fileListWidget, &FileListWidget::rowSelectionChanged, this, guarded([this] { fileSelectionChanged(); }));
    auto* fileListLayout = new QVBoxLayout();
    fileListLayout->setContentsMargins(0, 0, 0, 0);
    fileListLayout->setSpacing(0);
    fileListLayout->addWidget(d->fileSearch);
    fileListLayout->addWidget(d->fileListWidget);
    d->file_dock = new QDockWidget(tr("文件列表"), this);
    d->file_dock->setObjectName(QStringLiteral("Files"));
    auto* fileListContainer = new QWidget();
    // Setting the layout makes the container the parent of the search field and the list, which
    // had none until now.
    fileListContainer->setLayout(fileListLayout);
    d->file_dock->setWidget(fileListContainer);
}

void MainWindow::buildCanvas()
{
    d->zoomWidget = new ZoomWidget();
    setAcceptDrops(true);

    d->canvas = new Canvas(Canvas::Options::fromConfig(d->_config));
    connect(d->canvas, &Canvas::zoomRequest, this,
        guarded([this](int delta, const QPoint& pos) { zoomRequest(delta, pos); }));

    d->scrollArea = new QScrollArea();
    // The scroll area takes ownership of the canvas; d->canvas is a plain pointer to it from here
    // on.
    d->scrollArea->setWidget(d->canvas);
    d->scrollArea->setWidgetResizable(true);
    d->scrollBars = {
        {Qt::Vertical, d->scrollArea->verticalScrollBar()},
        {Qt::Horizontal, d->scrollArea->horizontalScrollBar()},
    };
    connect(d->canvas, &Canvas::scrollRequest, this,
        guarded([this](int delta, int orientation) { scrollRequest(delta, orientation); }));
    connect(d->canvas, &Canvas::newShape, this, guarded([this] { newShape(); }));
    connect(d->canvas, &Canvas::cutDrawn, this,
        guarded([this](const ShapePtr& shape, const QVector<QPointF>& line) { splitShape(shape, line); }));
    connect(d->canvas, &Canvas::shapeMoved, this, guarded([this] { setDirty(); }));
    connect(d->canvas, &Canvas::selectionChanged, this,
        guarded([this](const ShapeList& selected) { shapeSelectionChanged(selected); }));
    connect(
        d->canvas, &Canvas::drawingPolygon, this, guarded([this](bool drawing) { toggleDrawingSensitive(drawing); }));
    connect(d->canvas, &Canvas::statusMessage, this, [this](const QString& text) {
        status(text);
        updateStatusLine(); // the wand's tolerance may have changed
    });
    // The stack's index moves on every push, undo and redo, so both actions follow it. They are
    // created later, in createActions(), so the undo stack must not change before that.
    connect(d->canvas->undoStack(), &QUndoStack::indexChanged, this, [this] {
        actions.undo->setEnabled(d->canvas->isShapeRestorable());
        actions.redo->setEnabled(d->canvas->isShapeRedoable());
    });
    // Undoing back to the saved state makes the stack clean again, so the dirty state is worked
    // out anew in both directions.
    connect(d->canvas->undoStack(), &QUndoStack::cleanChanged, this, guarded([this] { updateDirty(); }));
    setCentralWidget(d->scrollArea);
}

void MainWindow::placeDocks()
{
    // Features come from each dock's own keys; only an explicit false hides a dock.
    const std::pair<const char*, QDockWidget*> docks[] = {
        {"flag_dock", d->flag_dock},
        {"label_dock", d->label_dock},
        {"shape_dock", d->shape_dock},
        {"file_dock", d->file_dock},
    };
    for (const auto& [key, dock] : docks) {
        const Json& dockConfig = member(d->_config, key);
        dock->setFeatures(dockFeatures(dockConfig));
        if (!config::flag(member(dockConfig, "show"), true))
            dock->setVisible(false);
    }
    // All docks share the right-hand area and are added in the order of the table, the flags
    // first. This is the layout until a saved one replaces it.
    for (const auto& [key, dock] : docks)
        addDockWidget(Qt::RightDockWidgetArea, dock);
}

void MainWindow::setUpStartDocument(const QString& start, const QString& outputFile, const QString& outputDir)
{
    if (!outputFile.isEmpty() && config::isTrue(d->_config, "auto_save"))
        LOG_WARNING("If `auto_save` argument is True, `output_file` argument is ignored and output filename is "
                    "automatically set as IMAGE_BASENAME.json.");
    // Empty strings become no value here, so "not given" has one form from this point on.
    d->output_file = given(outputFile);
    d->output_dir = given(outputDir);
    d->scroll_values = {{Qt::Horizontal, {}}, {Qt::Vertical, {}}};

    // A start directory fills the file list without loading; its first image is queued later.
    if (!start.isEmpty() && QFileInfo(start).isDir())
        importDirImages(start, std::nullopt, false);
    else
        d->filename = given(start);

    const QString search = text(member(d->_config, "file_search"));
    if (!search.isEmpty()) {
        d->fileSearch->setText(search);
        fileSearchChanged();
    }
}

void MainWindow::restoreSettings()
{
    // A saved layout decides dock placement and visibility over the configuration.
    d->recentFiles = d->settings.value(QStringLiteral("recentFiles")).toStringList();
    // The saved size tells whether there is an earlier session to restore: without it the window
    // takes its first-start geometry, and any saved position is not looked at.
    const QVariant savedSize = d->settings.value(QStringLiteral("window/size"));
    if (savedSize.isValid()) {
        resize(savedSize.toSize());
        move(d->settings.value(QStringLiteral("window/position"), QPoint(0, 0)).toPoint());
    } else {
        setGeometry(firstStartGeometry());
    }
    // Comes last, when all docks exist and have their object names. With nothing saved the array
    // is empty, restoreState() changes nothing, and the arrangement of placeDocks() stays.
    restoreState(d->settings.value(QStringLiteral("window/state"), QByteArray()).toByteArray());
}

// Defined here, where MainWindowPrivate is a complete type, as the owning pointer needs that to
// delete it.
MainWindow::~MainWindow() = default;

// Runs the operation on a later pass of the event loop. The timer is bound to this window, so the
// call is dropped if the window is destroyed first. Exceptions are caught inside the callback,
// because they must not travel through Qt's event loop.
void MainWindow::queueEvent(std::function<void()> operation)
{
    QTimer::singleShot(0, this, [this, operation = std::move(operation)] {
        try {
            operation();
        } catch (const std::exception& e) {
            LOG_ERROR(std::string("Queued operation failed: ") + e.what());
            commandFailed(e);
        }
    });
}

void MainWindow::status(const QString& message, int delay)
{
    // The delay is in milliseconds; 0 keeps the message until another replaces it.
    statusBar()->showMessage(message, delay);
}

void MainWindow::updateStatusLine()
{
    // Mode and zoom need a loaded image, while the position below needs only a file name, so it
    // already shows for a file whose image is not there. Without them, an empty text or -1 is
    // passed.
    const bool shown = d->filename && hasImage();
    d->statusLine->showMode(shown
            ? StatusLine::modeText(d->canvas->editing(), d->canvas->createMode(), d->canvas->wandTolerance())
            : QString());
    d->statusLine->showZoom(shown ? d->zoomWidget->value() : -1);
    d->statusLine->showPosition(d->filename ? d->fileListWidget->currentRow() : -1, d->fileListWidget->count());
}

void MainWindow::commandFailed(const std::exception& error)
{
    const QString what = QString::fromStdString(error.what());
    status(tr("Command failed: %1").arg(what));
    // The text is escaped for the dialog, so that a less-than sign in an error message is shown as
    // such and not read as markup; the status bar gets it plain.
    errorMessage(tr("Command failed"), what.toHtmlEscaped());
}

// Brings the window back to having no document. Loading is cancelled before the pyramid and the
// native image are dropped, and the canvas is reset after them. The settings, the file list and
// the output paths are left alone.
void MainWindow::resetState()
{
    d->journal->end();
    d->labelList->clear();
    d->filename.reset();
    d->loadedFile.reset();
    d->imagePath.reset();
    d->imageData.reset();
    d->imageDataFromPixels = false;
    d->labelFile.reset();
    d->otherData.reset();
    cancelLoading();
    d->pyramid.reset();
    d->native.reset();
    d->canvas->resetState();
    actions.redo->setEnabled(false);
    actions.deleteFile->setEnabled(false); // no document, no label file of it
}

// Null when nothing is selected, so callers must check; with several items selected, only the
// first counts.
LabelListWidgetItem* MainWindow::currentItem() const
{
    const QList<LabelListWidgetItem*> items = d->labelList->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Starts as false, so an exception from mayContinue() has the same effect as a refusal.
    bool mayClose = false;
    try {
        mayClose = mayContinue();
    } catch (const std::exception& e) {
        // Keeping the window open is the safe answer: the user's changes stay in it.
        LOG_ERROR(std::string("Closing failed: ") + e.what());
    }
    // A close event arrives accepted, so only a refusal needs a call. The journal ends only when
    // the window really closes; otherwise editing goes on with it.
    if (!mayClose)
        event->ignore();
    else
        d->journal->end();

    d->settings.setValue(QStringLiteral("filename"), d->filename.value_or(QString()));
    d->settings.setValue(QStringLiteral("window/size"), size());
    d->settings.setValue(QStringLiteral("window/position"), pos());
    d->settings.setValue(QStringLiteral("window/state"), saveState());
    d->settings.setValue(QStringLiteral("recentFiles"), d->recentFiles);
    // Writes the settings out at once instead of leaving it to a later moment while the program is
    // shutting down.
    d->settings.sync();
}

} // namespace markora
