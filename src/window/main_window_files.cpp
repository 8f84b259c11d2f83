// The image list: filling it from a directory or from dropped files, the search filter, the
// check marks, and moving through it (a click, next, previous, opening a directory).
#include "window/main_window.h"

#include "core/logger.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <climits>
#include <exception>
#include <string>
#include <numeric>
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

bool hasImageExtension(const QString& path, const QStringList& extensions)
{
    const QString lower = path.toLower();
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const QString& ext) { return lower.endsWith(ext); });
}

/// Orders paths as a file manager does: runs of digits by value, letters without regard to case.
/// The C locale has no collation rules (Qt then compares code points and ignores the numeric
/// mode), so it falls back to English rules there.
QCollator naturalCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

/// Restores the configured keep-previous mode when a move ends, whichever way it ends.
class KeepPrevOverride
{
public:
    explicit KeepPrevOverride(Json& config)
        : _config(config), _saved(config["keep_prev"])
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
constexpr std::chrono::milliseconds kScanWait{300};
/// How often the window takes the images a running scan has found.
constexpr int kScanBatchMs = 40;

/// A file-list row that knows its place in the natural order, so the rows found during a scan
/// can be put in order in one go: the view keeps the selection and current row on their items.
class FileItem : public QListWidgetItem
{
public:
    using QListWidgetItem::QListWidgetItem;
    int rank = INT_MAX;
    bool operator<(const QListWidgetItem& other) const override
    {
        return rank < static_cast<const FileItem&>(other).rank;
    }
};

} // namespace

QStringList MainWindow::scanAllImages(const QString& folderPath) const
{
    QStringList images = _findImageFiles(folderPath);
    naturalSort(images);
    return images;
}

QStringList MainWindow::_findImageFiles(const QString& folderPath)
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
    const QCollator collator = naturalCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(paths.size()));
    for (const QString& path : paths)
        keys.push_back(collator.sortKey(path));
    std::vector<int> order(static_cast<size_t>(paths.size()));
    std::iota(order.begin(), order.end(), 0);
    // Paths equal to the collator ("A.png", "a.png") keep a fixed order by their code points.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
        if (c != 0)
            return c < 0;
        return paths[a] < paths[b];
    });
    QStringList sorted;
    sorted.reserve(paths.size());
    for (int i : order)
        sorted << paths[i];
    paths = std::move(sorted);
}

QStringList MainWindow::imageList() const
{
    QStringList list;
    const int count = fileListWidget->count();
    list.reserve(count);
    for (int row = 0; row < count; ++row)
        list << fileListWidget->item(row)->text();
    return list;
}

QListWidgetItem* MainWindow::_newFileItem(const QString& path) const
{
    return _newFileItem(path, QFileInfo::exists(defaultLabelFilePath(path)));
}

QListWidgetItem* MainWindow::_newFileItem(const QString& path, bool labelled)
{
    auto* item = new FileItem(path);
    item->setToolTip(path);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(labelled ? Qt::Checked : Qt::Unchecked);
    return item;
}

void MainWindow::importDirImages(const QString& dirpath, const std::optional<QString>& pattern,
                                 bool load)
{
    _importDirImages(dirpath, pattern, load, true);
}

void MainWindow::_importDirImages(const QString& dirpath, const std::optional<QString>& pattern,
                                  bool load, bool ask)
{
    actions.openNextImg->setEnabled(true);
    actions.openPrevImg->setEnabled(true);

    if ((ask && !mayContinue()) || dirpath.isEmpty())
        return;

    lastOpenDir = dirpath;
    filename.reset();
    _unloadedFile.reset();
    _filePattern = pattern && !pattern->isEmpty() ? pattern : std::nullopt;
    _selectWhenListed.reset();
    _scanLoad = load;
    _scanMoved = false;
    _startScan(dirpath, ScanUse::Import);
}

void MainWindow::fileSearchChanged()
{
    const QString dirpath = lastOpenDir.value_or(QString());
    // Without a complete scan of this folder to filter, the search imports it afresh.
    if (dirpath.isEmpty() || _lastScanFolder != dirpath) {
        importDirImages(dirpath, fileSearch->text(), false);
        return;
    }
    actions.openNextImg->setEnabled(true);
    actions.openPrevImg->setEnabled(true);
    if (!mayContinue())
        return;

    filename.reset();
    _unloadedFile.reset();
    _selectWhenListed.reset();
    _filePattern = fileSearch->text().isEmpty() ? std::nullopt : std::optional<QString>(fileSearch->text());

    // The last scan answers at once; a fresh one in the background then brings in files
    // added or removed since, so the list ends as a new scan would make it.
    _startScan(dirpath, ScanUse::SearchRescan);
    fileListWidget->setUpdatesEnabled(false);
    fileListWidget->clear();
    _appendFileRows(_filteredLastScan());
    fileListWidget->setUpdatesEnabled(true);
    _openNextImg(false, false);
}

void MainWindow::setFolderWalk(FolderScan::Walk walk)
{
    _folderWalk = std::move(walk);
}

bool MainWindow::folderScanRunning() const
{
    return _scan != nullptr;
}

void MainWindow::selectListedFile(const QString& path)
{
    const int row = imageList().indexOf(path);
    if (row >= 0)
        selectFileRow(row);
    else if (_scan && _scanUse == ScanUse::Import)
        _selectWhenListed = path;
}

bool MainWindow::_matchesFilePattern(const QString& path) const
{
    return !_filePattern || path.contains(*_filePattern);
}

std::vector<const ScannedImage*> MainWindow::_filteredLastScan() const
{
    std::vector<const ScannedImage*> images;
    images.reserve(_lastScan.size());
    for (const ScannedImage& image : _lastScan) {
        if (_matchesFilePattern(image.path))
            images.push_back(&image);
    }
    return images;
}

void MainWindow::_appendFileRows(const std::vector<const ScannedImage*>& images)
{
    // Rows of one line each let the view measure a single row instead of every one of them.
    fileListWidget->setUniformItemSizes(true);
    for (const ScannedImage* image : images)
        fileListWidget->addItem(_newFileItem(image->path, image->labelled));
}

void MainWindow::_startScan(const QString& dirpath, ScanUse use)
{
    // The label files are looked for beside the images or in the output directory of now.
    auto labelPath = [outputDir = output_dir](const QString& path) { return labelFilePathFor(path, outputDir); };
    _scan.reset(); // a scan still running is of no use any more
    _scanUse = use;
    _scan = std::make_unique<FolderScan>(dirpath, _folderWalk ? _folderWalk : FolderScan::imageFileWalk(),
                                         std::move(labelPath));
    if (use == ScanUse::Import) {
        fileListWidget->clear();
        if (_scan->waitFinished(kScanWait, kScanWaitImages)) {
            _takeScanResults();
            return;
        }
    }
    if (!_scanTimer) {
        _scanTimer = new QTimer(this);
        _scanTimer->setInterval(kScanBatchMs);
        connect(_scanTimer, &QTimer::timeout, this, guarded([this] { _takeScanResults(); }));
    }
    _scanTimer->start();
}

void MainWindow::_takeScanResults()
{
    if (!_scan || _inScanResults)
        return;
    _inScanResults = true;
    const bool finished = _scan->finished(); // before taking, so nothing found is left behind
    std::vector<ScannedImage> found = _scan->takeFound();

    if (_scanUse == ScanUse::Import) {
        // With nothing listed yet at the end, the sorted list is filled directly.
        if (!(finished && fileListWidget->count() == 0)) {
            std::vector<const ScannedImage*> images;
            for (const ScannedImage& image : found) {
                if (_matchesFilePattern(image.path))
                    images.push_back(&image);
            }
            _appendFileRows(images);
        }
        if (!finished) {
            _scanStatus = tr("正在扫描 %1：已找到 %2 张图片").arg(_scan->folder()).arg(_scan->foundCount());
            statusBar()->showMessage(_scanStatus);
        }
    }

    if (finished) {
        std::unique_ptr<FolderScan> scan = std::move(_scan);
        if (_scanTimer)
            _scanTimer->stop();
        if (!_scanStatus.isEmpty() && statusBar()->currentMessage() == _scanStatus)
            statusBar()->clearMessage();
        _scanStatus.clear();
        _lastScanFolder = scan->folder();
        _lastScan = scan->sorted();
        _lastScanOrder = scan->order();
        if (_scanUse == ScanUse::Import)
            _finishScan(_lastScan, _lastScanOrder);
        else
            _mergeRescan(_lastScan);
    }
    _inScanResults = false;

    // Moving to the first image comes last: its load may open a dialog and run events.
    if (_scanUse == ScanUse::Import && !_scanMoved && (finished || fileListWidget->count() > 0)) {
        _scanMoved = true;
        _openNextImg(_scanLoad, false);
        // The load reports itself in the status bar; the count of a running scan comes back.
        if (!finished && _scan && !_scanStatus.isEmpty())
            statusBar()->showMessage(_scanStatus);
    }
    if (finished && _selectWhenListed) {
        const QString path = *std::exchange(_selectWhenListed, std::nullopt);
        const int row = imageList().indexOf(path);
        if (row >= 0)
            selectFileRow(row);
    }
}

void MainWindow::_finishScan(const std::vector<ScannedImage>& sorted, const QHash<QString, int>& order)
{
    const QSignalBlocker blocker(fileListWidget);
    if (fileListWidget->count() == 0) {
        std::vector<const ScannedImage*> images;
        images.reserve(sorted.size());
        for (const ScannedImage& image : sorted) {
            if (_matchesFilePattern(image.path))
                images.push_back(&image);
        }
        fileListWidget->setUpdatesEnabled(false);
        _appendFileRows(images);
        fileListWidget->setUpdatesEnabled(true);
        return;
    }
    // The rows came in the walk's order: sort them where they are, so the selection and the
    // current row stay on their files. Rows dropped meanwhile go last, in the order they came.
    const int count = fileListWidget->count();
    for (int row = 0; row < count; ++row) {
        auto* item = static_cast<FileItem*>(fileListWidget->item(row));
        item->rank = order.value(item->text(), static_cast<int>(sorted.size()) + row);
    }
    fileListWidget->sortItems();
}

void MainWindow::_mergeRescan(const std::vector<ScannedImage>& sorted)
{
    std::vector<const ScannedImage*> target;
    QSet<QString> wanted;
    for (const ScannedImage& image : sorted) {
        if (_matchesFilePattern(image.path)) {
            target.push_back(&image);
            wanted.insert(image.path);
        }
    }
    const std::optional<QString> oldFirst =
        fileListWidget->count() > 0 ? std::optional<QString>(fileListWidget->item(0)->text()) : std::nullopt;

    // Both the rows and the fresh list are in natural order: one pass keeps the rows that are
    // still there, removes the ones that are gone and inserts the new ones in place.
    const QSignalBlocker blocker(fileListWidget);
    size_t next = 0;
    int row = 0;
    while (row < fileListWidget->count() || next < target.size()) {
        QListWidgetItem* item = row < fileListWidget->count() ? fileListWidget->item(row) : nullptr;
        if (item && next < target.size() && item->text() == target[next]->path) {
            const Qt::CheckState mark = target[next]->labelled ? Qt::Checked : Qt::Unchecked;
            if (item->checkState() != mark)
                item->setCheckState(mark);
            ++row;
            ++next;
        } else if (item && (next >= target.size() || !wanted.contains(item->text()))) {
            delete fileListWidget->takeItem(row);
        } else {
            fileListWidget->insertItem(row, _newFileItem(target[next]->path, target[next]->labelled));
            ++row;
            ++next;
        }
    }

    // The search named its first entry; a first entry added or removed since takes its place.
    if (filename && filename == oldFirst) {
        if (fileListWidget->count() > 0)
            filename = fileListWidget->item(0)->text();
        else
            filename.reset();
    }
}

void MainWindow::_rememberCheckMark(QListWidgetItem* item)
{
    // A save or a removed label file marks the row; the next search filters with that mark.
    const auto it = _lastScanOrder.constFind(item->text());
    if (it != _lastScanOrder.cend())
        _lastScan[static_cast<size_t>(*it)].labelled = item->checkState() == Qt::Checked;
}

void MainWindow::selectFileRow(int row)
{
    _fileRowByProgram = true;
    fileListWidget->setCurrentRow(row);
    _fileRowByProgram = false;
    fileListWidget->repaint();
}

void MainWindow::fileSelectionChanged()
{
    const QList<QListWidgetItem*> items = fileListWidget->selectedItems();
    const bool byProgram = std::exchange(_fileRowByProgram, false);
    if (items.isEmpty())
        return;
    if (!byProgram && !mayContinue())
        return;

    const QString text = items.first()->text();
    if (imageList().contains(text))
        loadFile(text);
}

void MainWindow::openNextImg(bool, bool load)
{
    _openNextImg(load, true);
}

void MainWindow::_openNextImg(bool load, bool ask)
{
    KeepPrevOverride keepPrev(_config);

    if (ask && !mayContinue())
        return;
    const QStringList list = imageList();
    if (list.isEmpty())
        return;

    // A current file that is not listed counts as standing before the first entry.
    QString target = list.first();
    if (const std::optional<QString> position = navigationPosition()) {
        const int current = list.indexOf(*position);
        if (current >= 0)
            target = list[std::min(current + 1, static_cast<int>(list.size()) - 1)];
    }
    filename = target;
    if (load)
        loadFile(target);
}

std::optional<QString> MainWindow::navigationPosition() const
{
    return filename ? filename : _unloadedFile;
}

void MainWindow::openPrevImg(bool)
{
    KeepPrevOverride keepPrev(_config);

    if (!mayContinue())
        return;
    const QStringList list = imageList();
    const std::optional<QString> position = navigationPosition();
    if (list.isEmpty() || !position)
        return;

    const int current = list.indexOf(*position);
    if (current > 0)
        loadFile(list[current - 1]);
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
            return hasImageExtension(url.toLocalFile(), extensions);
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
    try {
        importDroppedImageFiles(paths);
    } catch (const std::exception& error) {
        LOG_ERROR(std::string("Dropping files failed: ") + error.what());
    }
}

void MainWindow::importDroppedImageFiles(const QStringList& imageFiles)
{
    const QStringList extensions = supportedExtensions();
    filename.reset();
    _unloadedFile.reset();

    const QStringList listed = imageList();
    QSet<QString> known(listed.begin(), listed.end());
    for (const QString& path : imageFiles) {
        if (known.contains(path) || !hasImageExtension(path, extensions))
            continue;
        known.insert(path);
        fileListWidget->addItem(_newFileItem(path));
    }

    if (fileListWidget->count() > 1) {
        actions.openNextImg->setEnabled(true);
        actions.openPrevImg->setEnabled(true);
    }

    // The drop has asked about unsaved changes already.
    _openNextImg(true, false);
}

void MainWindow::openDirDialog(bool)
{
    if (!mayContinue())
        return;

    QString defaultOpenDirPath = QStringLiteral(".");
    if (lastOpenDir && QFileInfo::exists(*lastOpenDir))
        defaultOpenDirPath = *lastOpenDir;
    else if (filename)
        defaultOpenDirPath = QFileInfo(*filename).path();

    const QString targetDirPath = QFileDialog::getExistingDirectory(
        this, tr("%1 - Open Directory").arg(QApplication::applicationName()), defaultOpenDirPath,
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    _importDirImages(targetDirPath, std::nullopt, true, false);
}

} // namespace markora
