#pragma once
// The real MainWindow under test: a private home directory (so ~/.markorarc is made there),
// a private settings store, a configuration built from the shipped defaults with per-test
// changes, and helpers that answer the dialogs the window opens.
#include "core/config.h"
#include "core/json.h"
#include "support/modal.h"
#include "widgets/canvas_driver.h"
#include "widgets/file_list_widget.h"
#include "widgets/label_dialog.h"
#include "widgets/label_list_widget.h"
#include "widgets/tool_bar.h"
#include "widgets/unique_label_qlist_widget.h"
#include "widgets/zoom_widget.h"
#include "window/document_load.h"
#include "window/main_window.h"
#include "window/main_window_p.h"
#include "window/status_line.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace markora::test {

/// The window tests look at and seed the state behind the window's operations.
struct WindowAccess
{
    explicit WindowAccess(MainWindow& w)
        : _config(w.d->_config)
        , dirty(w.d->dirty)
        , _noSelectionSlot(w.d->_noSelectionSlot)
        , labelDialog(w.d->labelDialog)
        , labelList(w.d->labelList)
        , lastOpenDir(w.d->lastOpenDir)
        , flag_dock(w.d->flag_dock)
        , flag_widget(w.d->flag_widget)
        , shape_dock(w.d->shape_dock)
        , uniqLabelList(w.d->uniqLabelList)
        , label_dock(w.d->label_dock)
        , fileSearch(w.d->fileSearch)
        , fileListWidget(w.d->fileListWidget)
        , file_dock(w.d->file_dock)
        , zoomWidget(w.d->zoomWidget)
        , canvas(w.d->canvas)
        , scrollArea(w.d->scrollArea)
        , scrollBars(w.d->scrollBars)
        , zoomMode(w.d->zoomMode)
        , tools(w.d->tools)
        , statusLine(w.d->statusLine)
        , output_file(w.d->output_file)
        , output_dir(w.d->output_dir)
        , image(w.d->image)
        , imagePath(w.d->imagePath)
        , recentFiles(w.d->recentFiles)
        , maxRecent(w.d->maxRecent)
        , otherData(w.d->otherData)
        , zoom_values(w.d->zoom_values)
        , brightnessContrast_values(w.d->brightnessContrast_values)
        , scroll_values(w.d->scroll_values)
        , filename(w.d->filename)
        , imageData(w.d->imageData)
        , window(w)
        , labelFile(w.d->labelFile)
        , imageDecoder(w.d->imageDecoder)
        , load(w.d->load)
        , busyIndicator(w.d->busyIndicator)
    {
    }
    CanvasPrivate& canvasState() const { return state(*canvas); }
    /// The image data a save would embed (made from the pixels if not made yet).
    std::optional<QByteArray> embeddedImageData() const { return window.embeddedImageData(); }

    Json& _config;
    bool& dirty;
    bool& _noSelectionSlot;
    LabelDialog*& labelDialog;
    LabelListWidget*& labelList;
    std::optional<QString>& lastOpenDir;
    QDockWidget*& flag_dock;
    QListWidget*& flag_widget;
    QDockWidget*& shape_dock;
    UniqueLabelQListWidget*& uniqLabelList;
    QDockWidget*& label_dock;
    QLineEdit*& fileSearch;
    FileListWidget*& fileListWidget;
    QDockWidget*& file_dock;
    ZoomWidget*& zoomWidget;
    Canvas*& canvas;
    QScrollArea*& scrollArea;
    std::map<Qt::Orientation, QScrollBar*>& scrollBars;
    int& zoomMode;
    ToolBar*& tools;
    StatusLine*& statusLine;
    std::optional<QString>& output_file;
    std::optional<QString>& output_dir;
    QImage& image;
    std::optional<QString>& imagePath;
    QStringList& recentFiles;
    int& maxRecent;
    std::optional<Json>& otherData;
    std::map<QString, std::pair<int, int>>& zoom_values;
    std::map<QString, std::pair<std::optional<int>, std::optional<int>>>& brightnessContrast_values;
    std::map<Qt::Orientation, std::map<QString, double>>& scroll_values;
    std::optional<QString>& filename;
    std::optional<QByteArray>& imageData;
    MainWindow& window;
    std::optional<LabelFile>& labelFile;
    std::shared_ptr<ImageDecoder>& imageDecoder; ///< replace before the first load
    DocumentLoad*& load;
    QProgressBar*& busyIndicator;
};

inline WindowAccess state(MainWindow& window)
{
    return WindowAccess(window);
}
inline WindowAccess state(const std::unique_ptr<MainWindow>& window)
{
    return WindowAccess(*window);
}

// ---- The window as a user reaches it ----
// Commands by their object name (their name in the action table), widgets by their type or
// their dock, state by what the window shows. WindowAccess is for what no user sees.

/// A window given as itself or as the test's owning pointer.
struct WindowRef
{
    WindowRef(MainWindow& window)
        : w(window)
    {
    }
    WindowRef(const std::unique_ptr<MainWindow>& window)
        : w(*window)
    {
    }
    WindowRef(MainWindow* window)
        : w(*window)
    {
    }
    MainWindow& w;
};

/// The one child of `window` of type T named `name` (any name when empty); fails the test,
/// by an exception, when there is none or more than one.
template <typename T> T* onlyChild(WindowRef window, const QString& name = QString())
{
    const QList<T*> found = window.w.findChildren<T*>(name);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " children of the wanted type named \"" << name.toStdString() << "\"";
        throw std::runtime_error("no single child named " + name.toStdString());
    }
    return found.first();
}

/// The window's command named `name` in the action table ("save", "delete", "openNextImg"…).
inline QAction* action(WindowRef window, const QString& name)
{
    return onlyChild<QAction>(window, name);
}
/// Triggers the command named `name`, as its menu entry or key would.
inline void trigger(WindowRef window, const QString& name)
{
    action(window, name)->trigger();
}

inline Canvas* canvasOf(WindowRef window)
{
    return onlyChild<Canvas>(window);
}
/// The shape list (the "Labels" dock).
inline LabelListWidget* labelListOf(WindowRef window)
{
    return onlyChild<LabelListWidget>(window);
}
/// The unique label list (the "Label List" dock).
inline UniqueLabelQListWidget* uniqueLabelsOf(WindowRef window)
{
    return onlyChild<UniqueLabelQListWidget>(window);
}
inline FileListWidget* fileListOf(WindowRef window)
{
    return onlyChild<FileListWidget>(window);
}
inline ZoomWidget* zoomBoxOf(WindowRef window)
{
    return onlyChild<ZoomWidget>(window);
}
/// The dock named `name`: "Flags", "Labels", "Label List", "Files".
inline QDockWidget* dockOf(WindowRef window, const QString& name)
{
    return onlyChild<QDockWidget>(window, name);
}
/// The image flags' list (the "Flags" dock).
inline QListWidget* flagListOf(WindowRef window)
{
    auto* list = qobject_cast<QListWidget*>(dockOf(window, QStringLiteral("Flags"))->widget());
    if (!list)
        throw std::runtime_error("the Flags dock holds no list");
    return list;
}
/// The file search field above the file list.
inline QLineEdit* fileSearchOf(WindowRef window)
{
    QList<QLineEdit*> found = dockOf(window, QStringLiteral("Files"))->findChildren<QLineEdit*>();
    if (found.size() != 1)
        throw std::runtime_error("the Files dock holds no single search field");
    return found.first();
}

/// The tool bar on the left.
inline ToolBar* toolBarOf(WindowRef window)
{
    return onlyChild<ToolBar>(window);
}
/// The status bar's permanent part: mode and keys, zoom, place in the list, pixel values.
inline StatusLine* statusLineOf(WindowRef window)
{
    return onlyChild<StatusLine>(window);
}
/// The label dialog, which lives as long as the window.
inline LabelDialog* labelDialogOf(WindowRef window)
{
    return onlyChild<LabelDialog>(window);
}
/// The scroll bar of `orientation` around the canvas.
inline QScrollBar* scrollBarOf(WindowRef window, Qt::Orientation orientation)
{
    auto* area = qobject_cast<QScrollArea*>(window.w.centralWidget());
    if (!area)
        throw std::runtime_error("the central widget is no scroll area");
    return orientation == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
}
/// The zoom mode the View menu shows: Fit Window or Fit Width checked, else the manual zoom.
inline int shownZoomMode(WindowRef window)
{
    const bool fitWindow = action(window, QStringLiteral("fitWindow"))->isChecked();
    const bool fitWidth = action(window, QStringLiteral("fitWidth"))->isChecked();
    EXPECT_FALSE(fitWindow && fitWidth) << "both fit modes are checked";
    return fitWindow ? MainWindow::FIT_WINDOW : fitWidth ? MainWindow::FIT_WIDTH : MainWindow::MANUAL_ZOOM;
}

/// The file the window title names ("markora - FILE", "*" after it when unsaved); empty when
/// no file is open.
inline QString shownFile(WindowRef window)
{
    QString title = window.w.windowTitle();
    const QString prefix = QStringLiteral("markora - ");
    if (!title.startsWith(prefix))
        return QString();
    title.remove(0, prefix.size());
    if (title.endsWith(QLatin1Char('*')))
        title.chop(1);
    return title;
}
/// Whether the canvas shows an image (a canvas that never had one has no size).
inline bool showsImage(WindowRef window)
{
    const Canvas* canvas = canvasOf(window);
    return canvas->hasImage() && !canvas->imageSize().isEmpty();
}
/// Whether the window shows unsaved changes: Save is available, and with a file open the title
/// has the "*" after its name (a title that disagrees fails the test).
inline bool showsUnsaved(WindowRef window)
{
    const bool saveOffered = action(window, QStringLiteral("save"))->isEnabled();
    if (!shownFile(window).isEmpty())
        EXPECT_EQ(window.w.windowTitle().endsWith(QLatin1Char('*')), saveOffered)
            << window.w.windowTitle().toStdString();
    return saveOffered;
}

/// Points HOME and the settings store into a fresh temporary directory for one test.
class IsolatedHome
{
public:
    IsolatedHome()
        : _oldHome(qgetenv("HOME"))
        , _oldDataHome(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("HOME", _home.path().toLocal8Bit());
        // The edit journals live in the data folder.
        qputenv("XDG_DATA_HOME", _home.filePath(QStringLiteral("data")).toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir());
    }
    ~IsolatedHome()
    {
        qputenv("HOME", _oldHome);
        if (_oldDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", _oldDataHome);
    }
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    QString home() const { return _home.path(); }
    QString settingsDir() const { return _home.filePath(QStringLiteral("settings")); }

private:
    QTemporaryDir _home;
    QByteArray _oldHome;
    QByteArray _oldDataHome;
};

/// Waits until the load that an action started has ended (shown, refused or cancelled).
inline void waitForLoad(MainWindow& window)
{
    // A folder scan that ends on the next turn of the loop starts its first image's load there.
    QCoreApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.loading(); }, 60000)) << "the load never ended";
}

/// Opens `path` and waits for that load's end; true when it opened. For a video, its first
/// frame's load is the end.
inline bool openAndWait(MainWindow& window, const QString& path)
{
    QSignalSpy ended(&window, &MainWindow::loadFinished);
    window.loadFile(path);
    // A load this one replaced reports its cancel first: only the last end is this one's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty() && !window.loading(); }, 60000))
        << "the load of " << path.toStdString() << " never ended";
    return !ended.isEmpty() && ended.last().at(1).toBool();
}

/// Base fixture: one isolated home per test; `makeWindow` builds the real window.
/// Installs a translator for the lifetime of one case, as the program's start-up does.
class InstalledTranslator
{
public:
    InstalledTranslator() { QCoreApplication::installTranslator(&translator); }
    ~InstalledTranslator() { QCoreApplication::removeTranslator(&translator); }
    InstalledTranslator(const InstalledTranslator&) = delete;
    InstalledTranslator& operator=(const InstalledTranslator&) = delete;

    QTranslator translator;
};

class WindowTest : public ::testing::Test
{
protected:
    /// The shipped defaults; tests change keys before building the window.
    static Json defaultConfig() { return get_config(); }

    /// The settings store the window uses (organisation and application "markora").
    static QSettings storedSettings() { return QSettings(QStringLiteral("markora"), QStringLiteral("markora")); }

    /// Builds the window with `config` (the defaults when none) and the given start path,
    /// shows it and lets queued start-up work run.
    std::unique_ptr<MainWindow> makeWindow(std::optional<Json> config = std::nullopt,
        const QString& filename = QString(), const QString& output_file = QString(),
        const QString& output_dir = QString(), bool show = true)
    {
        if (!config)
            config = defaultConfig();
        auto window = std::make_unique<MainWindow>(std::move(config), filename, QString(), output_file, output_dir);
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        QCoreApplication::processEvents();
        // The start file is the document the test begins with.
        waitForLoad(*window);
        return window;
    }

    /// A directory that lives as long as the test, for images and label files.
    QString workDir() const { return _work.path(); }

    IsolatedHome isolatedHome;

private:
    QTemporaryDir _work;
};

// ---- Answering dialogs ----

/// Answers the next message box by pressing `button`.
inline void answerMessageBox(QMessageBox::StandardButton button)
{
    answerNextModal([button](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    });
}

/// Answers the next file dialog with `path` (accept), or cancels it when `path` is empty.
inline void answerFileDialog(const QString& path)
{
    answerNextModal([path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            if (auto* other = qobject_cast<QDialog*>(modal))
                other->reject();
            return;
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // QFileDialog hides accept(); the public QDialog slot dispatches to it.
        static_cast<QDialog*>(dialog)->accept();
    });
}

/// Answers the next modal dialog with any code of the test's choosing.
inline void answerDialog(std::function<void(QDialog*)> answer)
{
    answerNextModal([answer = std::move(answer)](QWidget* modal) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            answer(dialog);
    });
}

} // namespace markora::test
