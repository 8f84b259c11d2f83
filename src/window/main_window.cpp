// The window frame: construction, the docks, the canvas in its scroll area, the settings
// store, closing, and the small services the other concerns share.
#include "window/main_window.h"

#include "core/config.h"
#include "core/logger.h"
#include "window/slot_guard.h"
#include "widgets/canvas.h"
#include "widgets/label_dialog.h"
#include "widgets/label_list_widget.h"
#include "widgets/tool_bar.h"
#include "widgets/unique_label_qlist_widget.h"
#include "widgets/zoom_widget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace markora {

using detail::guarded;

namespace {

const Json& member(const Json& map, const char* key)
{
    static const Json none;
    if (map.is_object()) {
        auto it = map.find(key);
        if (it != map.end())
            return *it;
    }
    return none;
}

QString textOf(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

bool boolOr(const Json& value, bool fallback)
{
    return value.is_boolean() ? value.get<bool>() : fallback;
}

QStringList textsOf(const Json& value)
{
    QStringList texts;
    if (value.is_array())
        for (const Json& entry : value)
            if (entry.is_string())
                texts.append(QString::fromStdString(entry.get<std::string>()));
    return texts;
}

/// A configured colour list: red, green, blue and an optional alpha, 0-255 each.
QColor colorOf(const Json& value, const QColor& fallback)
{
    if (!value.is_array() || value.size() < 3)
        return fallback;
    for (const Json& component : value)
        if (!component.is_number())
            return fallback;
    const auto at = [&value](std::size_t i) { return value[i].get<int>(); };
    return value.size() >= 4 ? QColor(at(0), at(1), at(2), at(3)) : QColor(at(0), at(1), at(2));
}

QDockWidget::DockWidgetFeatures dockFeatures(const Json& dock)
{
    QDockWidget::DockWidgetFeatures features = QDockWidget::NoDockWidgetFeatures;
    const auto on = [&dock](const char* key) { return boolOr(member(dock, key), false); };
    if (on("closable"))
        features |= QDockWidget::DockWidgetClosable;
    if (on("floatable"))
        features |= QDockWidget::DockWidgetFloatable;
    if (on("movable"))
        features |= QDockWidget::DockWidgetMovable;
    return features;
}

std::optional<QString> given(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

MainWindow::MainWindow(std::optional<Json> config, const QString& filename_, const QString& output,
                       const QString& output_file_, const QString& output_dir_, QWidget* parent)
    : QMainWindow(parent)
{
    // 1.
    QString outputFile = output_file_;
    if (!output.isEmpty()) {
        LOG_WARNING("argument output is deprecated, use output_file instead");
        if (outputFile.isEmpty())
            outputFile = output;
    }

    // 2.
    _config = config ? std::move(*config) : get_config();

    // 3. Class-wide shape styles, for shapes without colours of their own.
    const Json& shapeConfig = member(_config, "shape");
    Shape::defaults.line_color = colorOf(member(shapeConfig, "line_color"), DEFAULT_LINE_COLOR);
    Shape::defaults.fill_color = colorOf(member(shapeConfig, "fill_color"), DEFAULT_FILL_COLOR);
    Shape::defaults.select_line_color = colorOf(member(shapeConfig, "select_line_color"), DEFAULT_SELECT_LINE_COLOR);
    Shape::defaults.select_fill_color = colorOf(member(shapeConfig, "select_fill_color"), DEFAULT_SELECT_FILL_COLOR);
    Shape::defaults.vertex_fill_color = colorOf(member(shapeConfig, "vertex_fill_color"), DEFAULT_VERTEX_FILL_COLOR);
    Shape::defaults.hvertex_fill_color =
        colorOf(member(shapeConfig, "hvertex_fill_color"), DEFAULT_HVERTEX_FILL_COLOR);
    if (member(shapeConfig, "point_size").is_number())
        Shape::defaults.point_size = member(shapeConfig, "point_size").get<double>();

    // 4., 5.
    setWindowTitle(QStringLiteral("markora"));
    dirty = false;
    _noSelectionSlot = false;
    _copied_shapes.reset();

    // 6.
    const Json& completion = member(_config, "label_completion");
    labelDialog = new LabelDialog(QString(), this, textsOf(member(_config, "labels")),
                                  boolOr(member(_config, "sort_labels"), true),
                                  boolOr(member(_config, "show_label_text_field"), true),
                                  completion.is_string() ? textOf(completion)
                                                         : QString::fromStdString(completion.dump()),
                                  member(_config, "fit_to_content"), member(_config, "label_flags"));

    // 7.
    labelList = new LabelListWidget();
    lastOpenDir.reset();

    // 8. The initial flags are filled before the dirty marking is connected.
    flag_dock = new QDockWidget(tr("Flags"), this);
    flag_dock->setObjectName(QStringLiteral("Flags"));
    flag_widget = new QListWidget();
    const QStringList flagNames = textsOf(member(_config, "flags"));
    if (!flagNames.isEmpty()) {
        Json initialFlags = Json::object();
        for (const QString& name : flagNames)
            initialFlags[name.toStdString()] = false;
        loadFlags(initialFlags);
    }
    flag_dock->setWidget(flag_widget);
    connect(flag_widget, &QListWidget::itemChanged, this, guarded([this] { setDirty(); }));

    // 9.
    connect(labelList, &LabelListWidget::itemSelectionChanged, this, guarded([this] { labelSelectionChanged(); }));
    connect(labelList, &LabelListWidget::itemDoubleClicked, this,
            guarded([this](LabelListWidgetItem* item) { editLabel(item); }));
    connect(labelList, &LabelListWidget::itemChanged, this, guarded([this](LabelListWidgetItem* item) { labelItemChanged(item); }));
    connect(labelList, &LabelListWidget::itemDropped, this, guarded([this] { labelOrderChanged(); }));

    // 10.
    shape_dock = new QDockWidget(tr("多边形标签"), this);
    shape_dock->setObjectName(QStringLiteral("Labels"));
    shape_dock->setWidget(labelList);

    // 11. With automatic colours, the colours follow the order of the configured labels.
    uniqLabelList = new UniqueLabelQListWidget();
    uniqLabelList->setToolTip(tr("Select label to start annotating for it. Press 'Esc' to deselect."));
    for (const QString& label : textsOf(member(_config, "labels"))) {
        QListWidgetItem* item = uniqLabelList->createItemFromLabel(label);
        uniqLabelList->addItem(item);
        const QColor rgb = _get_rgb_by_label(label);
        uniqLabelList->setItemLabel(item, label, rgb);
    }

    // 12.
    label_dock = new QDockWidget(tr("标签列表"), this);
    label_dock->setObjectName(QStringLiteral("Label List"));
    label_dock->setWidget(uniqLabelList);

    // 13.
    fileSearch = new QLineEdit();
    fileSearch->setPlaceholderText(tr("查找文件名"));
    connect(fileSearch, &QLineEdit::textChanged, this, guarded([this] { fileSearchChanged(); }));
    fileListWidget = new QListWidget();
    connect(fileListWidget, &QListWidget::itemSelectionChanged, this, guarded([this] { fileSelectionChanged(); }));
    auto* fileListLayout = new QVBoxLayout();
    fileListLayout->setContentsMargins(0, 0, 0, 0);
    fileListLayout->setSpacing(0);
    fileListLayout->addWidget(fileSearch);
    fileListLayout->addWidget(fileListWidget);
    file_dock = new QDockWidget(tr("文件列表"), this);
    file_dock->setObjectName(QStringLiteral("Files"));
    auto* fileListContainer = new QWidget();
    fileListContainer->setLayout(fileListLayout);
    file_dock->setWidget(fileListContainer);

    // 14.
    zoomWidget = new ZoomWidget();
    setAcceptDrops(true);

    // 15.
    canvas = new Canvas(Canvas::Options::fromConfig(_config));
    connect(canvas, &Canvas::zoomRequest, this, guarded([this](int delta, const QPoint& pos) { zoomRequest(delta, pos); }));

    // 16.
    scrollArea = new QScrollArea();
    scrollArea->setWidget(canvas);
    scrollArea->setWidgetResizable(true);
    scrollBars = {
        {Qt::Vertical, scrollArea->verticalScrollBar()},
        {Qt::Horizontal, scrollArea->horizontalScrollBar()},
    };
    connect(canvas, &Canvas::scrollRequest, this,
            guarded([this](int delta, int orientation) { scrollRequest(delta, orientation); }));
    connect(canvas, &Canvas::newShape, this, guarded([this] { newShape(); }));
    connect(canvas, &Canvas::shapeMoved, this, guarded([this] { setDirty(); }));
    connect(canvas, &Canvas::selectionChanged, this,
            guarded([this](const ShapeList& selected) { shapeSelectionChanged(selected); }));
    connect(canvas, &Canvas::drawingPolygon, this, guarded([this](bool drawing) { toggleDrawingSensitive(drawing); }));
    setCentralWidget(scrollArea);

    // 17. Features come from each dock's own keys; only an explicit false hides a dock.
    const std::pair<const char*, QDockWidget*> docks[] = {
        {"flag_dock", flag_dock},
        {"label_dock", label_dock},
        {"shape_dock", shape_dock},
        {"file_dock", file_dock},
    };
    for (const auto& [key, dock] : docks) {
        const Json& dockConfig = member(_config, key);
        dock->setFeatures(dockFeatures(dockConfig));
        const Json& show = member(dockConfig, "show");
        if (show.is_boolean() && !show.get<bool>())
            dock->setVisible(false);
    }

    // 18.
    addDockWidget(Qt::RightDockWidgetArea, flag_dock);
    addDockWidget(Qt::RightDockWidgetArea, label_dock);
    addDockWidget(Qt::RightDockWidgetArea, shape_dock);
    addDockWidget(Qt::RightDockWidgetArea, file_dock);

    // 19.
    createActions();

    // 20.
    statusBar()->showMessage(tr("%1 started.").arg(QCoreApplication::applicationName()));
    statusBar()->show();

    // 21., 22.
    if (!outputFile.isEmpty() && boolOr(member(_config, "auto_save"), false))
        LOG_WARNING("If `auto_save` argument is True, `output_file` argument is ignored and output filename is "
                    "automatically set as IMAGE_BASENAME.json.");
    output_file = given(outputFile);
    output_dir = given(output_dir_);
    image = QImage();
    imagePath.reset();
    otherData.reset();
    recentFiles.clear();
    maxRecent = 7;
    zoom_values.clear();
    brightnessContrast_values.clear();
    scroll_values = {{Qt::Horizontal, {}}, {Qt::Vertical, {}}};

    // 23. A start directory fills the file list without loading; its first image is queued below.
    if (!filename_.isEmpty() && QFileInfo(filename_).isDir())
        importDirImages(filename_, std::nullopt, false);
    else
        filename = given(filename_);

    // 24.
    const QString search = textOf(member(_config, "file_search"));
    if (!search.isEmpty()) {
        fileSearch->setText(search);
        fileSearchChanged();
    }

    // 25. A saved layout decides dock placement and visibility over the configuration.
    recentFiles = settings.value(QStringLiteral("recentFiles")).toStringList();
    resize(settings.value(QStringLiteral("window/size"), QSize(600, 500)).toSize());
    move(settings.value(QStringLiteral("window/position"), QPoint(0, 0)).toPoint());
    restoreState(settings.value(QStringLiteral("window/state"), QByteArray()).toByteArray());

    // 26.
    updateFileMenu();

    // 27.
    if (filename) {
        const QString start = *filename;
        queueEvent([this, start] { loadFile(start); });
    }

    // 28.
    connect(zoomWidget, QOverload<int>::of(&QSpinBox::valueChanged), this, guarded([this] { paintCanvas(); }));

    // 29.
    populateModeActions();
}

MainWindow::~MainWindow() = default;

void MainWindow::queueEvent(std::function<void()> operation)
{
    QTimer::singleShot(0, this, [operation = std::move(operation)] {
        try {
            operation();
        } catch (const std::exception& e) {
            LOG_ERROR(std::string("Queued operation failed: ") + e.what());
        }
    });
}

void MainWindow::status(const QString& message, int delay)
{
    statusBar()->showMessage(message, delay);
}

void MainWindow::resetState()
{
    labelList->clear();
    filename.reset();
    imagePath.reset();
    imageData.reset();
    labelFile.reset();
    otherData.reset();
    canvas->resetState();
}

LabelListWidgetItem* MainWindow::currentItem() const
{
    const QList<LabelListWidgetItem*> items = labelList->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool mayClose = false;
    try {
        mayClose = mayContinue();
    } catch (const std::exception& e) {
        // Keeping the window open is the safe answer: the user's changes stay in it.
        LOG_ERROR(std::string("Closing failed: ") + e.what());
    }
    if (!mayClose)
        event->ignore();

    settings.setValue(QStringLiteral("filename"), filename.value_or(QString()));
    settings.setValue(QStringLiteral("window/size"), size());
    settings.setValue(QStringLiteral("window/position"), pos());
    settings.setValue(QStringLiteral("window/state"), saveState());
    settings.setValue(QStringLiteral("recentFiles"), recentFiles);
    settings.sync();
}

} // namespace markora
