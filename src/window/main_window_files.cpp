// The image list: filling it from a directory or from dropped files, the search filter, the
// check marks, and moving through it (a click, next, previous, opening a directory).
#include "window/main_window.h"
#include "window/main_window_p.h"

#include "core/listed_names.h"
#include "core/natural_order.h"
#include "core/video_frame_files.h"

#include "core/logger.h"
#include "widgets/file_list_widget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <exception>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace markora {

namespace {

/// ".png", ".jpg", … for every format the installed image plugins can read.
QStringList supportedExtensions()
{
    QStringList extensions;
    const auto formats = QImageReader::supportedImageFormats();
    extensions.reserve(formats.size());
    for (const QByteArray& format : formats)
        extensions << QLatin1Char('.') + QString::fromLatin1(format).toLower();
    return extensions;
}

/// Mostly the same strings, shared: their data pointers settle a row without reading it.
bool sameString(const QString& a, const QString& b)
{
    return const_cast<QString&>(a).data_ptr() == const_cast<QString&>(b).data_ptr() || a == b;
}

bool hasImageExtension(const QString& path, const QStringList& extensions)
{
    const QString lower = path.toLower();
    return std::any_of(extensions.begin(), extensions.end(), [&](const QString& ext) { return lower.endsWith(ext); });
}

/// Restores the configured keep-previous mode when a move ends, whichever way it ends.
class KeepPrevOverride
{
public:
    explicit KeepPrevOverride(Json& config)
        : _config(config)
        , _saved(config["keep_prev"])
    {
        if (QApplication::keyboardModifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
            _config["keep_prev"] = true;
    }
    ~KeepPrevOverride() { _config["keep_prev"] = _saved; }
    KeepPrevOverride(const KeepPrevOverride&) = delete;
    KeepPrevOverride& operator=(const KeepPrevOverride&) = delete;

private:
    Json& _config;
    Json _saved;
};

/// An import waits for its scan until the walk ends, has found this many images, or has taken
/// this long: a usual folder is listed complete and in order at once, while a huge folder or a
/// slow disk lists its images as they come, and the window never freezes.
constexpr int kScanWaitImages = 1000;
constexpr std::chrono::milliseconds kScanWait {300};
/// How often the window takes the images a running scan has found.
constexpr int kScanBatchMs = 40;

} // namespace

QStringList MainWindow::scanAllImages(const QString& folderPath) const
{
    QStringList images = findImageFiles(folderPath);
    naturalSort(images);
    return images;
}

QStringList MainWindow::findImageFiles(const QString& folderPath)
{
    QStringList images;
    FolderScan::imageFileWalk()(folderPath, [&](const QString& path) {
        images << path;
        return true;
    });
    return images;
}

void MainWindow::naturalSort(QStringList& paths)
{
    const std::vector<QString> names(paths.begin(), paths.end());
    QStringList sorted;
    sorted.reserve(paths.size());
    for (const int i : natural_order(names))
        sorted << names[static_cast<size_t>(i)];
    paths = std::move(sorted);
}

QStringList MainWindow::imageList() const
{
    return d->fileListWidget->files()->paths();
}

FileRow MainWindow::newFileRow(const QString& path) const
{
    return {path, QFileInfo::exists(defaultLabelFilePath(path))};
}

void MainWindow::markLabelled(const QString& path, bool labelled)
{
    FileListModel* files = d->fileListWidget->files();
    for (size_t index = 0; index < files->allRows().size(); ++index) {
        if (files->allRows()[index].path == path)
            files->setLabelledAt(index, labelled);
    }
    for (FileRow& row : d->lastScan) {
        if (row.path == path)
            row.labelled = labelled;
    }
}

void MainWindow::importDirImages(const QString& dirpath, const std::optional<QString>& pattern, bool load)
{
    importFolder(dirpath, pattern, load, true);
}

void MainWindow::importFolder(const QString& dirpath, const std::optional<QString>& pattern, bool load, bool ask)
{
    actions.openNextImg->setEnabled(true);
    actions.openPrevImg->setEnabled(true);

    if ((ask && !mayContinue()) || dirpath.isEmpty())
        return;

    closeVideo();
    d->lastOpenDir = dirpath;
    d->filename.reset();
    d->unloadedFile.reset();
    d->filePattern = pattern && !pattern->isEmpty() ? pattern : std::nullopt;
    d->selectWhenListed.reset();
    d->scanLoad = load;
    d->scanMoved = false;
    startScan(dirpath, ScanUse::Import);
}

void MainWindow::fileSearchChanged()
{
    if (isVideoOpen()) {
        filterVideoFrames(d->fileSearch->text());
        return;
    }
    const QString dirpath = d->lastOpenDir.value_or(QString());
    // Without a complete scan of this folder to filter, the search imports it afresh.
    if (dirpath.isEmpty() || d->lastScanFolder != dirpath) {
        importDirImages(dirpath, d->fileSearch->text(), false);
        return;
    }
    actions.openNextImg->setEnabled(true);
    actions.openPrevImg->setEnabled(true);

    // The open image stays the document, unsaved changes and all, and the place next and
    // previous go on from: outside the matches it stands before the first, so D opens the
    // first match. Nothing is left, so nothing needs asking. A file only named (a folder
    // listed without loading) is no place to go on from.
    d->filename = d->loadedFile;
    d->unloadedFile.reset();
    d->selectWhenListed.reset();
    d->filePattern = d->fileSearch->text().isEmpty() ? std::nullopt : std::optional<QString>(d->fileSearch->text());

    // The last scan answers at once: the list holds it whole and only shows other rows. A
    // fresh scan in the background then brings in files added or removed since, so the list
    // ends as a new scan would make it; one running already does, as it merges under the
    // search in force when it ends.
    FileListModel* files = d->fileListWidget->files();
    if (!d->scan || d->scanUse != ScanUse::SearchRescan) {
        const bool lastScanListed = !d->scan && listsLastScan();
        startScan(dirpath, ScanUse::SearchRescan);
        if (!lastScanListed)
            files->setRows(d->lastScan, d->filePattern.value_or(QString()));
    }
    files->setFilter(d->filePattern.value_or(QString()));
    showOpenFileRow();
    updateStatusLine();
}

void MainWindow::showOpenFileRow()
{
    if (d->filename)
        markFileRow(*d->filename);
}

void MainWindow::markFileRow(const QString& path)
{
    const int row = d->fileListWidget->files()->rowOf(path);
    if (row < 0 || row == d->fileListWidget->currentRow())
        return;
    d->showingOpenFileRow = true;
    d->fileListWidget->setCurrentRow(row);
    d->showingOpenFileRow = false;
}

void MainWindow::setFolderWalk(FolderScan::Walk walk)
{
    d->folderWalk = std::move(walk);
}

bool MainWindow::folderScanRunning() const
{
    return d->scan != nullptr;
}

void MainWindow::selectListedFile(const QString& path)
{
    const int row = d->fileListWidget->files()->rowOf(path);
    if (row >= 0)
        selectFileRow(row);
    else if (d->scan && d->scanUse == ScanUse::Import)
        d->selectWhenListed = path;
}

bool MainWindow::listsLastScan() const
{
    const std::vector<FileRow>& rows = d->fileListWidget->files()->allRows();
    return std::equal(rows.begin(), rows.end(), d->lastScan.begin(), d->lastScan.end(),
        [](const FileRow& a, const FileRow& b) { return a.text.isEmpty() && sameString(a.path, b.path); });
}

void MainWindow::startScan(const QString& dirpath, ScanUse use)
{
    // The label files are looked for beside the images or in the output directory of now.
    auto labelPath = [outputDir = d->output_dir](const QString& path) { return labelFilePathFor(path, outputDir); };
    d->scan.reset(); // a scan still running is of no use any more
    d->scanUse = use;
    const quint64 generation = ++d->scanGeneration;
    // The walk's thread queues the news on this thread; a scan replaced meanwhile finds it stale.
    auto notify = [this, generation] {
        QMetaObject::invokeMethod(this, guarded([this, generation] { onScanNews(generation); }), Qt::QueuedConnection);
    };
    d->scan = std::make_unique<FolderScan>(
        dirpath, d->folderWalk ? d->folderWalk : FolderScan::imageFileWalk(), std::move(labelPath), std::move(notify));
    d->scanBatchClock.start();
    if (use == ScanUse::Import) {
        d->fileListWidget->files()->setRows({}, d->filePattern.value_or(QString()));
        if (d->scan->waitFinished(kScanWait, kScanWaitImages))
            takeScanResults();
    }
}

void MainWindow::onScanNews(quint64 generation)
{
    if (!d->scan || generation != d->scanGeneration)
        return;
    // Batches come no closer than kScanBatchMs, and never inside a load the last one started:
    // the news waits (the walk tells nothing more until it is taken).
    const qint64 sinceLast = d->scanBatchClock.elapsed();
    if (d->inScanResults || (sinceLast < kScanBatchMs && !d->scan->finished())) {
        const int wait = d->inScanResults ? kScanBatchMs : int(kScanBatchMs - sinceLast);
        QTimer::singleShot(wait, this, guarded([this, generation] { onScanNews(generation); }));
        return;
    }
    takeScanResults();
}

void MainWindow::takeScanResults()
{
    if (!d->scan || d->inScanResults)
        return;
    d->inScanResults = true;
    d->scanBatchClock.restart();
    FolderScan::Batch batch = d->scan->take();
    const bool finished = batch.finished;
    std::vector<ScannedImage>& found = batch.found;

    if (d->scanUse == ScanUse::Import) {
        // With nothing listed yet at the end, the sorted list is filled directly.
        if (!(finished && d->fileListWidget->files()->allRows().empty()))
            d->fileListWidget->files()->appendRows(std::move(found));
        if (!finished) {
            d->scanStatus = tr("正在扫描 %1：已找到 %n 张图片", nullptr, d->scan->foundCount()).arg(d->scan->folder());
            statusBar()->showMessage(d->scanStatus);
        }
    }

    if (finished) {
        std::unique_ptr<FolderScan> scan = std::move(d->scan);
        if (!d->scanStatus.isEmpty() && statusBar()->currentMessage() == d->scanStatus)
            statusBar()->clearMessage();
        d->scanStatus.clear();
        d->lastScanFolder = scan->folder();
        d->lastScan = scan->takeSorted();
        if (d->scanUse == ScanUse::Import)
            finishScan(d->lastScan, scan->rankOfFound());
        else
            mergeRescan(d->lastScan);
    }
    d->inScanResults = false;

    // Moving to the first image comes last: its load may open a dialog and run events.
    if (d->scanUse == ScanUse::Import && !d->scanMoved && (finished || d->fileListWidget->count() > 0)) {
        d->scanMoved = true;
        openNextImage(d->scanLoad, false);
        // The load reports itself in the status bar; the count of a running scan comes back.
        if (!finished && d->scan && !d->scanStatus.isEmpty())
            statusBar()->showMessage(d->scanStatus);
    }
    if (finished && d->selectWhenListed) {
        const QString path = *std::exchange(d->selectWhenListed, std::nullopt);
        const int row = d->fileListWidget->files()->rowOf(path);
        if (row >= 0)
            selectFileRow(row);
    }
    updateStatusLine(); // the list has grown or been sorted
}

void MainWindow::finishScan(const std::vector<ScannedImage>& sorted, const std::vector<int>& rankOfFound)
{
    FileListModel* files = d->fileListWidget->files();
    if (files->allRows().empty()) {
        files->setRows(sorted, d->filePattern.value_or(QString()));
        return;
    }
    // The rows are the scan's images in the order it found them, with files dropped meanwhile
    // among them. Put them in natural order as one change of layout, so the selection and the
    // current row stay on their files; the dropped files go last, in the order they came.
    const std::vector<FileRow>& rows = files->allRows();
    std::vector<int> order(sorted.size(), -1); // the listed row of each sorted image
    std::vector<int> dropped;
    size_t found = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        const bool scanned = found < rankOfFound.size()
            && sameString(rows[row].path, sorted[static_cast<size_t>(rankOfFound[found])].path);
        if (scanned)
            order[static_cast<size_t>(rankOfFound[found++])] = static_cast<int>(row);
        else
            dropped.push_back(static_cast<int>(row));
    }
    // Images found but not listed (none, as the list holds all it was handed) have no row.
    order.erase(std::remove(order.begin(), order.end(), -1), order.end());
    order.insert(order.end(), dropped.begin(), dropped.end());
    files->reorderRows(order);
}

void MainWindow::mergeRescan(const std::vector<ScannedImage>& sorted)
{
    FileListModel* files = d->fileListWidget->files();
    const std::vector<FileRow>& rows = files->allRows();

    const bool samePaths = std::equal(rows.begin(), rows.end(), sorted.begin(), sorted.end(),
        [](const FileRow& a, const FileRow& b) { return a.path == b.path; });
    if (samePaths) {
        // Nothing came or went: only marks of label files made or removed meanwhile change.
        for (size_t index = 0; index < sorted.size(); ++index)
            files->setLabelledAt(index, sorted[index].labelled);
        d->lastScan = rows; // shares the listed strings, which later searches compare by address
    } else {
        // Files came or went: the rows become the fresh scan's, and the selection and the
        // current row stay on their files.
        files->rearrangeRows(sorted);
    }
    showOpenFileRow();
    updateStatusLine();
}

void MainWindow::selectFileRow(int row)
{
    d->fileRowByProgram = true;
    d->fileListWidget->setCurrentRow(row);
    d->fileRowByProgram = false;
    d->fileListWidget->repaint();
}

void MainWindow::fileSelectionChanged()
{
    if (d->showingOpenFileRow)
        return;
    const QModelIndexList selected = d->fileListWidget->selectionModel()->selectedRows();
    const bool byProgram = std::exchange(d->fileRowByProgram, false);
    if (selected.isEmpty())
        return;
    const QString text = d->fileListWidget->path(selected.first().row());
    if (!byProgram && !mayContinue())
        return;

    // The question runs events: a scan ending meanwhile may have taken the file out.
    if (d->fileListWidget->files()->rowOf(text) >= 0)
        loadFile(text);
}

void MainWindow::openNextImg(bool, bool load)
{
    openNextImage(load, true);
}

void MainWindow::openNextImage(bool load, bool ask)
{
    KeepPrevOverride keepPrev(d->_config);

    if (ask && !mayContinue())
        return;
    const FileListModel* files = d->fileListWidget->files();
    const int count = files->rowCount();
    if (count == 0)
        return;

    // A current file that is not listed counts as standing before the first entry.
    int target = 0;
    if (const std::optional<QString> position = navigationPosition()) {
        const int current = files->rowOf(*position);
        if (current >= 0)
            target = std::min(current + 1, count - 1);
    }
    d->filename = d->fileListWidget->path(target);
    if (load)
        loadFile(*d->filename);
}

std::optional<QString> MainWindow::navigationPosition() const
{
    return d->filename ? d->filename : d->unloadedFile;
}

void MainWindow::openPrevImg(bool)
{
    KeepPrevOverride keepPrev(d->_config);

    if (!mayContinue())
        return;
    const std::optional<QString> position = navigationPosition();
    if (d->fileListWidget->count() == 0 || !position)
        return;

    const int current = d->fileListWidget->files()->rowOf(*position);
    if (current > 0)
        loadFile(d->fileListWidget->path(current - 1));
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QStringList extensions = supportedExtensions();
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.begin(), urls.end(), [&](const QUrl& url) {
            return hasImageExtension(url.toLocalFile(), extensions) || is_video_file(url.toLocalFile());
        }))
        event->accept();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!mayContinue()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        paths << url.toLocalFile();
    // A dropped video is opened as one: its frames replace the list.
    for (const QString& path : paths)
        if (is_video_file(path)) {
            openVideo(path);
            return;
        }
    try {
        importDroppedImageFiles(paths);
    } catch (const std::exception& error) {
        LOG_ERROR(std::string("Dropping files failed: ") + error.what());
    }
}

void MainWindow::importDroppedImageFiles(const QStringList& imageFiles)
{
    const QStringList extensions = supportedExtensions();
    d->filename.reset();
    d->unloadedFile.reset();

    const QStringList listed = imageList();
    QSet<QString> known(listed.begin(), listed.end());
    std::vector<FileRow> added;
    ListedNames labelFiles;
    for (const QString& path : imageFiles) {
        if (known.contains(path) || !hasImageExtension(path, extensions))
            continue;
        known.insert(path);
        FolderScan::appendRowsOf(
            path, [this](const QString& image) { return defaultLabelFilePath(image); }, labelFiles, added);
    }
    d->fileListWidget->files()->appendRows(std::move(added));

    if (d->fileListWidget->count() > 1) {
        actions.openNextImg->setEnabled(true);
        actions.openPrevImg->setEnabled(true);
    }

    // The drop has asked about unsaved changes already.
    openNextImage(true, false);
}

void MainWindow::openDirDialog(bool)
{
    if (!mayContinue())
        return;

    QString defaultOpenDirPath = QStringLiteral(".");
    if (d->lastOpenDir && QFileInfo::exists(*d->lastOpenDir))
        defaultOpenDirPath = *d->lastOpenDir;
    else if (d->filename)
        defaultOpenDirPath = QFileInfo(*d->filename).path();

    const QString targetDirPath
        = QFileDialog::getExistingDirectory(this, tr("%1 - Open Directory").arg(QApplication::applicationName()),
            defaultOpenDirPath, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    importFolder(targetDirPath, std::nullopt, true, false);
}

} // namespace markora
