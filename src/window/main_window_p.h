#pragma once
// The main window's state, out of its public header. Included by the window's own .cpp files
// and the window tests' fixture and benchmarks only.
#include "window/main_window.h"

namespace markora {

struct MainWindowPrivate
{
    // ---- Help and preferences (main_window_help.cpp) ----
    /// The commands whose keys the configuration gives, by setting name, in table order.
    std::vector<std::pair<QString, QAction*>> configuredShortcuts;

    // ---- Saving and the dirty state (main_window_save.cpp) ----
    /// A change the undo history does not hold is unsaved.
    bool changedOutsideHistory = false;

    // ---- The edit journal (main_window_journal.cpp) ----
    std::unique_ptr<EditJournal> journal;
    /// What an earlier session left for the image being loaded, offered once the load is done.
    std::optional<JournalFound> pendingRecovery;
    bool journalFailureShown = false;
    /// The history's state, its shape count and the image flags as the journal last recorded them.
    quint64 journalledState = 0;
    int journalledCount = 0;
    Json journalledFlags = Json::object();

    // ---- Image list and navigation (main_window_files.cpp) ----
    std::unique_ptr<FolderScan> scan;
    MainWindow::ScanUse scanUse = MainWindow::ScanUse::Import;
    bool scanLoad = false; // load the first listed image (else only name it)
    bool scanMoved = false; // the import has moved to its first image already
    bool inScanResults = false; // a load started from the timer may open a dialog
    quint64 scanGeneration = 0;
    /// Since the last batch was taken.
    QElapsedTimer scanBatchClock;
    QString scanStatus;
    FolderScan::Walk folderWalk;
    std::optional<QString> filePattern;
    std::optional<QString> selectWhenListed;
    /// The last complete scan of `lastScanFolder`, in natural order.
    std::optional<QString> lastScanFolder;
    std::vector<ScannedImage> lastScan;
    /// Set while the program itself makes a file row current; read once by fileSelectionChanged.
    bool fileRowByProgram = false;
    /// The file whose document is open (loaded and shown), as against one only named.
    std::optional<QString> loadedFile;
    /// Set while markFileRow makes a row current: nothing is to be loaded.
    bool showingOpenFileRow = false;
    /// The file whose load failed last; next/previous go on from it, so a broken file is no dead end.
    std::optional<QString> unloadedFile;
    /// Reads images and label files off the GUI thread, one request at a time.
    DocumentLoad* load = nullptr;
    QString previewedFile; ///< the file whose preview the canvas was last given
    std::shared_ptr<ImageDecoder> imageDecoder = std::make_shared<ImageDecoder>();
    QProgressBar* busyIndicator = nullptr;
    QTimer* busyTimer = nullptr;
    QShortcut* cancelLoadShortcut = nullptr; ///< Escape, only while an image loads
    /// The image's pyramid, for the canvas and for adjusting brightness and contrast.
    std::shared_ptr<const ImagePyramid> pyramid;
    /// The image's own pixels when they are more than 8-bit RGB (16 bits, floats, channels).
    std::shared_ptr<const NativeImage> native;

    // ---- Labelling shapes and label colours (main_window_labels.cpp) ----
    /// The label of the unique label list row whose context menu is open: what to rename.
    std::optional<QString> labelMenuLabel;

    // ---- Pages of multi-page images (main_window_pages.cpp) ----
    PageBar* pageBar = nullptr;
    QToolBar* pageToolBar = nullptr;
    /// The multi-page file shown and its page count (0: the image shown has one page).
    QString pageFile;
    int pageCount = 0;

    // ---- Channels of images with samples of their own (main_window_channels.cpp) ----
    qint64 greyImageKey = 0;
    bool greyImage = false;
    ChannelsPanel* channelsPanel = nullptr;
    QDockWidget* channelsDock = nullptr;
    /// file name -> the channel settings last shown
    std::map<QString, ChannelSettings> channelSettings_values;
    /// The last step whose keyframes were followed (ShapesCommand::serial).
    quint64 followedStep = 0;
    QStringList frameWriteFailures;
    std::unique_ptr<VideoDocument> video;
    std::optional<int> frameStepOverride;
    VideoBar* videoBar = nullptr;
    QToolBar* videoToolBar = nullptr;
    QTimer* playTimer = nullptr;
    QShortcut* playShortcut = nullptr;

    // ---- Boolean edits and conversions of the selection (main_window_boolean.cpp) ----
    /// Set while remLabels removes its rows: the canvas follows the rows once, at the end.
    bool removingLabels = false;

    // ---- State, in the order construction makes it ----
    Json _config;
    bool dirty = false;
    bool _noSelectionSlot = false;
    std::optional<QList<ShapePtr>> _copied_shapes;
    LabelDialog* labelDialog = nullptr;
    LabelListWidget* labelList = nullptr;
    std::optional<QString> lastOpenDir;
    QDockWidget* flag_dock = nullptr;
    QListWidget* flag_widget = nullptr;
    QDockWidget* shape_dock = nullptr;
    UniqueLabelQListWidget* uniqLabelList = nullptr;
    QDockWidget* label_dock = nullptr;
    QLineEdit* fileSearch = nullptr;
    FileListWidget* fileListWidget = nullptr;
    QDockWidget* file_dock = nullptr;
    ZoomWidget* zoomWidget = nullptr;
    Canvas* canvas = nullptr;
    QScrollArea* scrollArea = nullptr;
    std::map<Qt::Orientation, QScrollBar*> scrollBars;
    int zoomMode = MainWindow::FIT_WINDOW;
    std::map<int, std::function<double()>> scalers;
    ToolBar* tools = nullptr;
    StatusLine* statusLine = nullptr;
    std::optional<QString> output_file;
    std::optional<QString> output_dir;
    QImage image;
    std::optional<QString> imagePath;
    QStringList recentFiles;
    int maxRecent = MainWindow::MAX_RECENT_FILES;
    std::optional<Json> otherData;
    /// file name -> (zoom mode, zoom value as requested)
    std::map<QString, std::pair<int, int>> zoom_values;
    /// file name -> (brightness, contrast), each a slider value or none
    std::map<QString, std::pair<std::optional<int>, std::optional<int>>> brightnessContrast_values;
    /// orientation -> (file name -> scroll value before truncation)
    std::map<Qt::Orientation, std::map<QString, double>> scroll_values;
    std::optional<QString> filename;
    QSettings settings {QStringLiteral("markora"), QStringLiteral("markora")};
    std::optional<QByteArray> imageData;
    /// The image data is the PNG of `image`, made when a save first embeds it.
    bool imageDataFromPixels = false;
    std::optional<LabelFile> labelFile;
};

} // namespace markora
