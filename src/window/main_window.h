#pragma once
// The application window. One class; its handlers live in main_window_<concern>.cpp and
// the sections below follow the same split, so a handler's room is found from its concern.
#include "core/channel_display.h"
#include "core/edit_journal.h"
#include "core/image_loader.h"
#include "core/json.h"
#include "core/label_file.h"
#include "core/shape.h"
#include "window/folder_scan.h"
#include "window/frame_files_command.h"
#include "window/slot_guard.h"

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QAction;
class QCloseEvent;
class QProgressBar;
class QShortcut;
class QToolBar;
class QDragEnterEvent;
class QDropEvent;
class QListWidgetItem;
class QResizeEvent;
class QTimer;
class QDockWidget;
class QLineEdit;
class QListWidget;
class QMenu;
class QScrollArea;
class QScrollBar;
class QWidgetAction;

namespace markora {

class Canvas;
struct MainWindowPrivate;
class DocumentLoad;
struct LoadOutcome;
enum class BooleanOp;
class LabelDialog;
class LabelListWidget;
class LabelListWidgetItem;
class EditJournal;
class FileListWidget;
struct JournalState;
class StatusLine;
class ToolBar;
struct ShortcutEntry;
class UniqueLabelQListWidget;
class VideoBar;
class ChannelsPanel;
class PageBar;
class VideoDocument;
struct VideoDocumentFrames;
struct TrackKey;
class ShapesCommand;
enum class ShapeChange;
class ZoomWidget;
namespace test {
struct WindowAccess; // reaches the window's state in the window tests
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int FIT_WINDOW = 0;
    static constexpr int FIT_WIDTH = 1;
    static constexpr int MANUAL_ZOOM = 2;
    /// Zoom factor of one zoom-in step and of one zoom-out step.
    static constexpr double ZOOM_IN_STEP = 1.1;
    static constexpr double ZOOM_OUT_STEP = 0.9;
    /// The zoom box's value that shows the image at its own size (the box counts in percent).
    static constexpr int ORIGINAL_SIZE_PERCENT = 100;
    /// Pixels the fit modes leave free in the central area, so that no scroll bars appear.
    static constexpr double FIT_MARGIN = 2.0;
    /// Scroll-bar steps per wheel unit (a wheel notch is 120 units: 12 steps).
    static constexpr double SCROLL_STEPS_PER_WHEEL_UNIT = 0.1;
    /// The share of the screen's available width and height a window takes on first start.
    static constexpr double FIRST_START_SCREEN_SHARE = 0.8;
    /// How many recent files the File menu keeps.
    static constexpr int MAX_RECENT_FILES = 7;

    /// A group of actions: a fixed ordered list in which a null entry stands for a separator.
    using ActionGroup = QList<QAction*>;

    /// The window's commands that other concerns reach by name; see the action table.
    struct Actions
    {
        QAction* saveAuto = nullptr;
        QAction* saveWithImageData = nullptr;
        QAction* changeOutputDir = nullptr;
        QAction* save = nullptr;
        QAction* saveAs = nullptr;
        QAction* open = nullptr;
        QAction* close = nullptr;
        QAction* deleteFile = nullptr;
        QAction* exportDataset = nullptr;
        QAction* toggleKeepPrevMode = nullptr;
        QAction* delete_ = nullptr; ///< "delete" is a C++ keyword
        QAction* edit = nullptr;
        QAction* renameLabel = nullptr;
        QAction* duplicate = nullptr;
        QAction* copy = nullptr;
        QAction* paste = nullptr;
        QAction* undoLastPoint = nullptr;
        QAction* undo = nullptr;
        QAction* redo = nullptr;
        QAction* removePoint = nullptr;
        QAction* createMode = nullptr;
        QAction* editMode = nullptr;
        QAction* createRectangleMode = nullptr;
        QAction* createCircleMode = nullptr;
        QAction* createLineMode = nullptr;
        QAction* createPointMode = nullptr;
        QAction* createLineStripMode = nullptr;
        QAction* createAiPolygonBoxMode = nullptr;
        QAction* createScissorsMode = nullptr;
        QAction* createWandMode = nullptr;
        QAction* createBrushMode = nullptr;
        QAction* createEraserMode = nullptr;
        QAction* createKeypointsMode = nullptr;
        QAction* unionShapes = nullptr;
        QAction* subtractShapes = nullptr;
        QAction* intersectShapes = nullptr;
        QAction* splitShapes = nullptr;
        QAction* toMask = nullptr;
        QAction* toPolygons = nullptr;
        QWidgetAction* zoom = nullptr;
        QAction* zoomIn = nullptr;
        QAction* zoomOut = nullptr;
        QAction* zoomOrg = nullptr;
        QAction* keepPrevScale = nullptr;
        QAction* fitWindow = nullptr;
        QAction* fitWidth = nullptr;
        QAction* brightnessContrast = nullptr;
        QAction* channels = nullptr;
        QAction* openNextImg = nullptr;
        QAction* openPrevImg = nullptr;
        QAction* openNextPage = nullptr;
        QAction* openPrevPage = nullptr;
        QAction* openVideo = nullptr;
        QAction* interpolateTrack = nullptr;
        QAction* trackForward = nullptr;
        QAction* trackBackward = nullptr;

        ActionGroup zoomActions;
        ActionGroup tool;
        ActionGroup editMenu;
        ActionGroup menu;
        ActionGroup onLoadActive;
        ActionGroup onShapesPresent;
    };

    /// Commands reached only through the menus and the tool bar.
    struct OtherActions
    {
        QAction* quit = nullptr;
        QAction* opendir = nullptr;
        QAction* hideAll = nullptr;
        QAction* showAll = nullptr;
        QAction* help = nullptr;
        QAction* shortcutList = nullptr; ///< Help > Keyboard Shortcuts
        QAction* about = nullptr;
        QAction* editShortcuts = nullptr; ///< Preferences > Keyboard Shortcuts
        QAction* fill_drawing = nullptr;
        QAction* copyHere = nullptr;
        QAction* moveHere = nullptr;
    };

    struct Menus
    {
        QMenu* file = nullptr;
        QMenu* edit = nullptr;
        QMenu* view = nullptr;
        QMenu* image = nullptr;
        QMenu* help = nullptr;
        QMenu* recentFiles = nullptr;
        QMenu* preferences = nullptr; ///< the Edit menu's last entry
        QMenu* labelList = nullptr;
        QMenu* uniqueLabelList = nullptr; ///< the unique label list's context menu
        QMenu* canvasEdit = nullptr; ///< the canvas's right-click menu
        QMenu* canvasCopyMove = nullptr; ///< the canvas's menu after a right-button drag
    };

    /// The address the help action opens: the project's own documentation.
    static const QString TUTORIAL_URL;

    /// Without a configuration the defaults alone are used. `output` is deprecated (output_file).
    explicit MainWindow(std::optional<Json> config = std::nullopt, const QString& filename = QString(),
        const QString& output = QString(), const QString& output_file = QString(),
        const QString& output_dir = QString(), QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The tables stay public: tests and later concerns reach commands and menus by name.
    Actions actions;
    OtherActions otherActions;
    Menus menus;

    // ---- Frame (main_window.cpp) ----

    /// Runs `operation` once, after the events already waiting have been handled.
    void queueEvent(std::function<void()> operation);
    /// Shows `message` in the status bar for `delay` milliseconds (0: until replaced).
    void status(const QString& message, int delay = 5000);
    /// Brings the status bar's permanent part up to date: mode and keys, zoom, place in the list.
    void updateStatusLine();
    /// Forgets the current document: shape list, file, image data, label file, canvas.
    void resetState();
    /// The first selected row of the shape list, or null.
    LabelListWidgetItem* currentItem() const;

    /// Shows the message box for a command that failed with `error` (the log line is written
    /// by the guard that caught it).
    void commandFailed(const std::exception& error);

protected:
    /// Asks about unsaved changes; the settings are written whatever the answer.
    void closeEvent(QCloseEvent* event) override;

public:
    // ---- Actions, menus and modes (main_window_actions.cpp) ----

    /// Adds a menu titled `title` to the menu bar, filled with `entries`.
    QMenu* menu(const QString& title, const QList<QObject*>& entries = {});
    /// Makes the left tool bar "<title>ToolBar", texts beside their icons, filled with `entries`.
    ToolBar* toolbar(const QString& title, const QList<QObject*>& entries = {});
    /// Refills the tool bar, the canvas's edit context menu and the edit menu.
    void populateModeActions();
    /// Enables or disables the zoom actions and the actions that need a loaded image.
    void toggleActions(bool value = true);
    /// Puts the canvas into edit mode or into create mode `createMode` and updates the mode actions.
    /// Throws std::invalid_argument for a create mode outside the six.
    void toggleDrawMode(bool edit = true, const QString& createMode = QStringLiteral("polygon"));
    void setEditMode();
    /// The template new keypoints shapes follow: a selected shape's or the selected label's
    /// when it names one, else the only one, else the one the user picks (nullopt: none).
    std::optional<QString> chooseKeypointsTemplate();
    /// The mode actions as they should be for the canvas's mode: the one in force checked and
    /// disabled, the others enabled.
    void showMode();
    /// Each create mode with its action, in the order of the Edit menu.
    QList<std::pair<QString, QAction*>> modeActions() const;
    /// While a shape is being drawn, edit mode, undo and delete are unavailable.
    void toggleDrawingSensitive(bool drawing = true);
    /// Opens the shape list's context menu at `point` (shape list coordinates).
    void popLabelListMenu(const QPoint& point);
    /// Opens the documentation in the system web browser; without one, tells where it is.
    void tutorial();
    /// The README beside the program, installed (TUTORIAL_URL) or in the source tree.
    static QUrl tutorialUrl();

    // ---- Help and preferences (main_window_help.cpp) ----

    /// Every command whose keys the configuration gives, with its keys now, then the commands
    /// with fixed keys.
    QVector<ShortcutEntry> shortcutEntries() const;
    /// Help > Keyboard Shortcuts: the commands and their keys, searchable.
    void showShortcuts();
    /// Preferences > Keyboard Shortcuts: on OK the changed commands take their new keys.
    void editShortcuts();
    /// Writes the keys of `changed` under `shortcuts` in ~/.markorarc, changing only their
    /// lines, then gives the commands these keys. Shows why and changes nothing when the file
    /// cannot be written.
    bool applyShortcuts(const QVector<ShortcutEntry>& changed);
    /// Help > About: the version and the libraries with theirs.
    void about();
    /// The About box's rich text.
    static QString aboutText();

private:
    /// The zoom box's help names the zoom keys in force.
    void updateZoomHelp();

    /// Wraps a handler connected to a signal or an action: what it throws is logged and shown,
    /// and the window goes on.
    template <typename F> detail::Guarded<F> guarded(F f)
    {
        return detail::Guarded<F>(std::move(f), [this](const std::exception& e) { commandFailed(e); });
    }

    // Construction, in this order.
    void applyShapeStyle();
    /// The label dialog, the shape list, the flags and the unique labels with their docks.
    void buildLabelDocks();
    void buildFileDock();
    /// The zoom box, the canvas in its scroll area, and the canvas's signals.
    void buildCanvas();
    void placeDocks();
    /// Makes the actions from the action table, and their groups.
    void createActions();
    /// The menus, the context menus and the tool bar (createActions calls it).
    void buildMenus();
    /// Output file and directory, and the start file or directory (a directory is listed, not loaded).
    void setUpStartDocument(const QString& start, const QString& outputFile, const QString& outputDir);
    /// Recent files, window size, position and dock layout of the last session; on first start
    /// the window takes FIRST_START_SCREEN_SHARE of the screen's available area, centred.
    void restoreSettings();

public:
    // ---- Opening files (main_window_open.cpp) ----

    /// Opens `filename` (the last file of the settings when none) as the document: an image, a
    /// label file, a video or a frame of the open video. The image is read off the GUI thread;
    /// loadFinished reports the end, once per call.
    void loadFile(std::optional<QString> filename = std::nullopt);
    /// Abandons an image still loading in the background; the window stays without image.
    void cancelLoading();
    /// True while an image loads in the background.
    bool loading() const;

signals:
    /// A load started by loadFile ended: `opened` false after an error or a cancel. For a
    /// video, the load of its first frame ends the request.
    void loadFinished(const QString& file, bool opened);

private:
    /// The busy indicator shows only for loads that take longer than this.
    static constexpr int BUSY_INDICATOR_DELAY_MS = 200;
    /// The one load request, made with the status bar's busy indicator on first use.
    DocumentLoad& documentLoad();
    /// The reduced picture of the image loading: shown at once, the full image follows.
    void onImagePreview(const QImage& preview, const QSize& fullSize);
    /// Shows how the load ended, then reports it.
    void onLoadEnded(const LoadOutcome& outcome);
    /// The document read becomes the window's.
    void showLoaded(const LoadOutcome& outcome);
    void showLoadFailure(const LoadOutcome& outcome);
    /// The status bar's busy indicator, shown for loads that take longer than a moment.
    void setBusy(bool busy);
    /// Hands the picture, the shapes and the flags to the canvas and the lists; `keepPrev`: the
    /// shapes shown before go over to a document without any.
    void showDocument(bool keepPrev);
    /// Zoom and scroll as they were left for `name`.
    void restoreView(const QString& name);
    /// Brightness and contrast as they were left for `name`, or carried over from the last file.
    void restoreBrightnessContrast(const QString& name);

public:
    void openFile();
    void updateFileMenu();
    /// Puts `filename` at the front of the recent files, keeping at most `maxRecent` of them.
    void addRecentFile(const QString& filename);
    /// Opens a recent file once the user may leave the current document.
    void loadRecent(const QString& filename);
    /// Critical box titled `title` with the rich text "<p><b>title</b></p>message"; returns the
    /// QMessageBox::StandardButton pressed.
    int errorMessage(const QString& title, const QString& message);
    /// The directory of the current file, "." when none is open.
    QString currentPath() const;

    // ---- Exporting the folder as a dataset (main_window_export.cpp) ----
    /// The label files of the images in the file list, in its order.
    QStringList folderLabelFiles() const;
    /// File > Export dataset…: COCO, VOC or YOLO from the folder's label files, then the report;
    /// the format and the folder chosen are proposed again next time.
    void exportDataset();
    /// Where the export of `folder` goes unless the user says otherwise: the folder last chosen
    /// for it, else "<folder>-export" beside it.
    QString proposedExportFolder(const QString& folder) const;

    // ---- Saving and the dirty state (main_window_save.cpp) ----

    /// Marks a change: with auto-save on, writes the default label file at once instead. The
    /// dirty state follows the undo history from then on: undoing back to the saved state is
    /// clean, undoing past it is not.
    void setDirty();
    /// setDirty for a change the undo history does not hold (image flags, shapes carried over
    /// or recovered): unsaved until the next save, whatever undo does.
    void markChangedOutsideHistory();
    /// Marks the shown state as the saved one, the undo history's clean state too.
    void setClean();
    /// Writes the window's shapes and flags to `filename`; shows the error and returns false
    /// when that fails (the previous file stays as it was).
    bool saveLabels(const QString& filename);
    void saveFile();
    void saveFileAs();
    /// Asks for a label file name; empty when cancelled.
    QString saveFileDialog();
    /// The name the save dialog proposes: the image's base name with ".json", in the output
    /// directory or beside the image.
    QString proposedLabelFile() const;
    /// The label file Save would write: the one the document was read from, the output file,
    /// or the name the save dialog proposes.
    QString labelFileToWrite() const;
    void closeFile();
    /// The label file beside the current file (the output directory does not apply).
    QString getLabelFile() const;
    bool hasLabelFile() const;
    void deleteFile();
    /// Asks Save/Discard/Cancel when there are unsaved changes; false means stay.
    bool mayContinue();
    void changeOutputDirDialog();
    void enableSaveImageWithData(bool enabled);
    /// The label file that belongs to `path`: its extension replaced by ".json", inside the
    /// output directory (by base name) when one is set.
    QString defaultLabelFilePath(const QString& path) const;
    /// The same for any output directory; safe on any thread.
    static QString labelFilePathFor(const QString& path, const std::optional<QString>& outputDir);

private:
    /// Writes `filename` (nothing when empty, as after a cancelled dialog), and on success makes
    /// it a recent file and the document clean.
    void _saveFile(const QString& filename);
    /// "markora", then " - <filename>" when a file is open, then "*" when dirty.
    void updateWindowTitle();
    /// With auto-save on, writes the default label file now; false when auto-save is off.
    bool saveAutomatically();
    /// The dirty state as the history and the changes outside it say, shown in title and Save.
    void updateDirty();
    /// The shown state is the saved one: the history's clean state moves here.
    void markSaved();

public:
    // ---- The edit journal (main_window_journal.cpp) ----

    /// Appends the change since the last record to the journal (the step just stored, undone
    /// or redone, and the image flags); called by every change before it shows as done.
    void recordEdit();
    /// Asks "Recover unsaved changes from DATE?" when the open image has a journal newer than its
    /// label file: Recover replays its changes over the document as opened (dirty), Discard
    /// deletes it, Later keeps it. A journal whose base is no longer the label file on disk
    /// cannot be replayed: only Discard and Later are offered.
    void offerRecovery();

private:
    /// The shapes of the rows and the image flags, as a label file would hold them.
    JournalState documentState() const;
    /// The image flags as the flag list shows them.
    Json imageFlags() const;
    /// Makes the document just shown the journalled one, its changes counted from here.
    void beginJournal();
    /// The document as it stands now, as what later changes start from.
    JournalBase journalBase() const;
    /// What changed since the last record: the positions of the stored shapes that differ.
    JournalChange changeSinceRecorded() const;
    /// The label file the journal of the open image is compared with.
    QString journalLabelFile() const;
    /// A clean save or a deliberate discard: the journal is no longer needed.
    void discardJournal();
    /// Counts the journal's changes from the document as it stands now.
    void journalFromHere();

public:
    // ---- Image list and navigation (main_window_files.cpp) ----

    /// Image paths below `folderPath` at any depth, in natural order (img2 before img10).
    QStringList scanAllImages(const QString& folderPath) const;
    /// Lists the images of `dirpath` (paths containing `pattern`) and moves to the first.
    void importDirImages(
        const QString& dirpath, const std::optional<QString>& pattern = std::nullopt, bool load = true);
    /// Appends the new image files among `imageFiles` to the list and loads its first entry.
    void importDroppedImageFiles(const QStringList& imageFiles);
    void fileSearchChanged();
    void fileSelectionChanged();
    void openNextImg(bool checked = false, bool load = true);
    void openPrevImg(bool checked = false);
    void openDirDialog(bool checked = false);
    /// The texts of all rows of the file list, first to last.
    QStringList imageList() const;
    /// Sorts paths as a file manager orders them: digit runs by value, letters without regard to case.
    static void naturalSort(QStringList& paths);
    /// The image files below `folderPath` at any depth, in the order the walk finds them.
    static QStringList findImageFiles(const QString& folderPath);
    /// A row for an image path, checked when its label file exists.
    FileRow newFileRow(const QString& path) const;
    /// Checks or unchecks every row of `path` (a save, a removed label file); the next search
    /// filters with that mark.
    void markLabelled(const QString& path, bool labelled);
    /// Replaces the walk that later folder imports and rescans use (the default finds the
    /// image files on disk).
    void setFolderWalk(FolderScan::Walk walk);
    /// True while a folder import or a search rescan is still reading the folder.
    bool folderScanRunning() const;
    /// Makes the row of `path` current now when it is listed, else when the running import
    /// lists it at its end.
    void selectListedFile(const QString& path);
    /// Makes `row` of the file list current for the program's own moves (the load of a listed
    /// file, the return after an output directory change): the action that led there has asked
    /// about unsaved changes already, so the selection handler loads the row without asking.
    void selectFileRow(int row);
    /// Makes the open image's row current, when it is listed, without loading it again.
    void showOpenFileRow();
    /// Makes the row of `path` current, when it is listed, without loading it.
    void markFileRow(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // `ask` false: the action that called has asked about unsaved changes already.
    void importFolder(const QString& dirpath, const std::optional<QString>& pattern, bool load, bool ask);
    void openNextImage(bool load, bool ask);

    // Folder scans run on a pool thread that queues its news on the GUI thread, where the
    // window takes what they found. An import lists the images as they are found and sorts the
    // rows at the end; a search filters the last complete scan at once and merges a fresh one
    // when it ends.
    enum class ScanUse
    {
        Import,
        SearchRescan
    };
    void startScan(const QString& dirpath, ScanUse use);
    /// The walk of scan `generation` has news; taken unless that scan is gone.
    void onScanNews(quint64 generation);
    void takeScanResults();
    void finishScan(const std::vector<ScannedImage>& sorted, const std::vector<int>& rankOfFound);
    void mergeRescan(const std::vector<ScannedImage>& sorted);
    /// True when the list holds the last complete scan's rows, those the search hides too.
    bool listsLastScan() const;
    /// True once a document's image is there: decoded, or shown from disk.
    bool hasImage() const;
    /// Where next/previous start from: the open file, else the file that failed to load.
    std::optional<QString> navigationPosition() const;

public:
    // ---- Labelling shapes and label colours (main_window_labels.cpp) ----

    void editLabel(LabelListWidgetItem* item = nullptr);
    void newShape();
    /// Shows `flags` (name -> checked, in order) in the flags dock.
    void loadFlags(const Json& flags);
    /// The colour of `label` by the configured colour rule.
    QColor _get_rgb_by_label(const QString& label);
    /// Lists `shape` (row, unique label, label history) and colours it by its label.
    void addLabel(const ShapePtr& shape);
    /// addLabel for each of `shapes` in order, with the rows appended at once.
    void addLabels(const QList<ShapePtr>& shapes);
    void _update_shape_color(const ShapePtr& shape);
    /// Gives `shape` the colours of a label whose colour is `rgb`.
    static void setShapeColors(Shape& shape, const QColor& rgb);
    /// Lists `shapes` and hands the same objects to the canvas (replacing or appending).
    void loadShapes(
        const QList<ShapePtr>& shapes, bool replace = true, std::optional<ShapeChange> change = std::nullopt);
    /// Turns the records of a label file into shapes and loads them.
    void loadLabels(const QVector<ShapeRecord>& shapes);
    bool validateLabel(const QString& label) const;
    /// Whether `label` may name `shape` (a keypoints shape needs a template of its point
    /// count); shows why not.
    bool keypointsLabelFits(const Shape& shape, const QString& label);
    /// True when the shape list has no rows.
    bool noShapes() const;
    /// Edit > Rename label: asks for a label and its new name, then renames it in the current
    /// image or, ticked, in every label file of the opened folder.
    void renameLabel();
    /// Gives the shapes of the current image labelled `oldLabel` the label `newLabel` as one
    /// undoable edit that marks the document dirty; returns how many shapes changed.
    int renameLabelInImage(const QString& oldLabel, const QString& newLabel);
    /// Renames the label in every label file below the opened folder and the output folder,
    /// each rewritten atomically and recorded in an undo manifest in the opened folder, under a
    /// progress dialog that can cancel. The current document follows: reloaded when its file
    /// changed, renamed in memory when it holds unsaved changes (a reload would lose them).
    void renameLabelInFolder(const QString& oldLabel, const QString& newLabel);
    /// Opens the unique label list's context menu for the row at `point` (list coordinates).
    void popUniqueLabelListMenu(const QPoint& point);

public:
    // ---- Zoom, scroll and brightness (main_window_view.cpp) ----

    /// Manual zoom at `value` percent (clamped by the zoom box; remembered as requested).
    void setZoom(int value);
    /// One zoom step: up for increments above 1 (rounded up), down otherwise (rounded down).
    void addZoom(double increment = ZOOM_IN_STEP);
    /// Ctrl+wheel: one zoom step keeping the image point under `pos` (canvas coordinates) in place.
    void zoomRequest(int delta, const QPoint& pos);
    void setFitWindow(bool value = true);
    void setFitWidth(bool value = true);
    /// Applies the scaler of the zoom mode (of fit-window when `initial`); nothing without an image.
    void adjustScale(bool initial = false);
    double scaleFitWindow();
    double scaleFitWidth();
    /// Shows the canvas at the zoom box's value.
    void paintCanvas();
    void scrollRequest(int delta, int orientation);
    /// Sets the bar of `orientation` and remembers the untruncated `value` for the current file.
    void setScroll(Qt::Orientation orientation, double value);
    void enableKeepPrevScale(bool enabled);
    /// Opens the brightness/contrast dialog for the current file; its sliders are remembered.
    void brightnessContrast(bool value = false);
    /// Shows an adjusted picture; shapes, history and the image data stay.
    /// Shows the image with these slider values, adjusting only the tiles the canvas shows.
    void applyBrightnessContrast(int brightness, int contrast);

protected:
    /// Refits the zoom in the fit modes.
    void resizeEvent(QResizeEvent* event) override;

public:
    // ---- Videos (main_window_video.cpp, main_window_tracks.cpp) ----

    /// Opens `path` as a video: its frames become the file list's rows and the first is shown.
    /// Shows the error box and returns false when it cannot be decoded (the window goes on).
    bool openVideo(const QString& path);
    /// File > Open Video…, after the unsaved-changes question.
    void openVideoDialog();
    bool isVideoOpen() const;
    /// The frame shown (from 1), 0 without a video.
    int currentVideoFrame() const;
    /// Shows frame `frame` once the user may leave the current one.
    void goToFrame(int frame);
    /// Plays at the video's rate (every frame step-th frame) or pauses.
    void togglePlay(bool play);
    /// Every N-th frame is shown: `--frame-step`, else the `video: frame_step` setting.
    int videoFrameStep() const;
    void setVideoFrameStep(int step);
    /// Fills the frames between the keyframes of the selected shapes' tracks (all tracks when
    /// none is selected); the frames it changes are saved with their images.
    void interpolateTracks();
    /// Follows the selected shapes frame by frame, forward or backward, until `stopFrame` (0: the
    /// end), a lost track, or Escape in the progress dialog; each frame reached is saved.
    void trackSelectedShapes(bool forward, int stopFrame = 0);
    /// After a step on the shown frame: its edited interpolated or tracked shapes become
    /// keyframes, and the interpolated shapes of the tracks it touched follow their keyframes
    /// in the other frames (with `video: interpolate_always`, the gaps up to the neighbouring
    /// keyframes are filled as well). The files written belong to the step.
    void followKeyframes();
    /// Changes of the shown frame thrown away: the other frames' files that followed them go
    /// back to what they held at the last save (the steps since are undone, or redone up to it).
    void takeBackUnsavedFrames();

    // ---- Pages of multi-page images (main_window_pages.cpp) ----

    /// Opens page `page` (from 1) of the multi-page image shown, as moving to another image
    /// does: after the unsaved-changes question, with its own label file.
    void goToPage(int page);
    /// The page the page bar shows (from 1); 0 when the image shown has one page.
    int currentPage() const;
    /// The pages of the image shown when it has several, else 0.
    int pageCount() const;

private:
    void buildPageControls();
    /// The page of the document's image (from 1; 1 for a plain path).
    int shownPage() const;
    /// Gives `page`, when it has no memories of its own yet, the zoom, scroll, brightness and
    /// channel settings of the page shown.
    void carryViewTo(const QString& page);
    /// After a load: the page bar and the page keys for the image shown, hidden for one page.
    void showPages();
    void hidePages();

public:
    // ---- Channels of images with samples of their own (main_window_channels.cpp) ----

    /// Shows the dock of the channels' display controls (Image → Channels…).
    void showChannels();

private:
    void buildChannelControls();
    /// Shows the document's channels in the dock under the settings remembered for it.
    void restoreChannels(const QString& name);
    /// Shows the image under `settings` and remembers them for the file.
    void applyChannelSettings(const ChannelSettings& settings);
    /// The samples under the pointer in the status line.
    void showPixelValue(const QPointF& pos);
    /// Whether the open image is all grey, found once per image: a 32-bit image is known
    /// grey only by looking at every pixel.
    bool imageIsGrey();

    void buildVideoControls();
    void enableVideoActions(bool enabled);
    /// loadFile for a frame of the open video: decoded at once, reported as a load's end.
    void loadVideoFrame(const QString& path);
    void closeVideo();
    void playNextFrame();
    /// The search box in a video: the frames whose row text contains `text`.
    void filterVideoFrames(const QString& text);
    /// The label file of a frame image path of the open video; empty for any other path.
    QString videoLabelFilePath(const QString& path) const;
    /// Writes the shown frame's image file when a save is about to refer to it.
    void writeVideoFrameImage();
    /// Gives a new shape of a video the next free track ID when it has no group ID.
    void assignTrackId(const ShapePtr& shape);
    /// The interpolated or tracked shapes that `step` changed become keyframes (in the step too).
    void makeEditedKeyframes(const ShapesCommand& step);
    /// Recomputes the interpolated shapes of track `key` around the shown frame in the frames
    /// that have files (`labelled`), reading them into `read`; the frames changed are added to
    /// `changed` with their new shapes in `read`.
    void followTrack(const TrackKey& key, const std::vector<int>& labelled, bool fill, VideoDocumentFrames& read,
        std::set<int>& changed);
    QVector<ShapePtr> currentFrameShapes() const;
    /// The image flags a new label file gets: the configured flags, all off.
    Json defaultImageFlags() const;
    /// Writes the `changed` frames of a run other than the shown one, under a progress dialog,
    /// adding each file written to `written`; false when cancelled (the frames written stay).
    bool writeTrackFrames(const QString& title, const std::set<int>& changed, VideoDocumentFrames& frames,
        std::vector<FrameFileChange>& written);
    /// Writes one frame's label file from `frames`; a failure is kept for showFrameWriteFailures.
    bool writeFrame(int frame, VideoDocumentFrames& frames, bool embed, std::vector<FrameFileChange>& written);
    /// Ends a run: `shown` becomes the shown frame's shapes as one step that holds the files
    /// `written`; the frame is saved when it was saved before the run.
    void finishFramesStep(const QVector<ShapePtr>& shown, std::vector<FrameFileChange> written, bool wasDirty);
    /// Makes the files `written` part of `step`, to be put back when it is undone.
    void attachFrameFiles(ShapesCommand* step, std::vector<FrameFileChange> written);
    /// The error box for frame files that could not be written or put back, once.
    void showFrameWriteFailures();

public:
    // ---- Selection and shape commands (main_window_shapes.cpp) ----

    void shapeSelectionChanged(const QList<ShapePtr>& selected_shapes);
    void labelSelectionChanged();
    void labelItemChanged(LabelListWidgetItem* item);
    void labelOrderChanged();
    void remLabels(const QList<ShapePtr>& shapes);
    /// After the canvas put `by` in the place of `replaced`: the rows follow, in the canvas's
    /// order, and mirror its selection.
    void replaceRows(const QList<ShapePtr>& replaced, const QList<ShapePtr>& by);
    void duplicateSelectedShape();
    void copySelectedShape();
    void pasteSelectedShape();
    void deleteSelectedShape();
    void removeSelectedPoint();
    void undoShapeEdit();
    /// Brings back what the last undo took; a new edit empties the redo history.
    void redoShapeEdit();
    void copyShape();
    void moveShape();
    void togglePolygons(bool value);
    void toggleKeepPrevMode();

    // ---- Boolean edits and conversions of the selection (main_window_boolean.cpp) ----

    /// Union, subtract (the first selected minus the others) or intersect of the selection.
    void combineSelectedShapes(BooleanOp op);
    /// Enters the split tool for the one selected polygon, rectangle or circle.
    void startSplit();
    /// Cuts `shape` along `line` into pieces that replace it (one undo step), back in edit mode.
    void splitShape(const ShapePtr& shape, const QVector<QPointF>& line);
    /// The selected polygons, rectangles and circles become masks of their pixels.
    void convertSelectedToMasks();
    /// The selected masks become polygons along their outer boundaries, at `mask_polygon_tolerance`.
    void convertSelectedToPolygons();

private:
    /// Replaces `replaced` by `by` on the canvas and in the lists, one undo step, dirty.
    void replaceSelection(const QList<ShapePtr>& replaced, const QList<ShapePtr>& by);
    /// The group ID after every group the shapes use.
    int freshGroup() const;
    /// Enables delete, duplicate and copy for a selection, edit for exactly one shape.
    void updateSelectionActions(int selected);
    /// Lists the canvas's shapes after an undo or a redo and updates the actions that follow them.
    void reloadRestoredShapes();
    /// With no rows left, the actions that need shapes are disabled.
    void disableShapeActionsWhenEmpty();

    /// The image data to embed in the label file: none for an image shown from disk. Throws
    /// when it has to be made and the image cannot be encoded.
    std::optional<QByteArray> embeddedImageData();

private:
    /// The window's state (main_window_p.h); the window tests reach it through WindowAccess.
    friend struct test::WindowAccess;
    friend struct MainWindowPrivate;
    std::unique_ptr<MainWindowPrivate> d;
};

} // namespace markora
