// The image list: filling it from a directory or from dropped files, the search filter, the
// check marks, and moving through it (a click, next, previous, opening a directory).
#include "window/main_window.h"

#include "core/logger.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QCollatorSortKey>
#include <QDir>
#include <QDirIterator>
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
#include <QUrl>

#include <algorithm>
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

} // namespace

QStringList MainWindow::scanAllImages(const QString& folderPath) const
{
    QStringList images = _findImageFiles(folderPath);
    naturalSort(images);
    return images;
}

QStringList MainWindow::_findImageFiles(const QString& folderPath)
{
    const QStringList extensions = supportedExtensions();
    QStringList images;
    // Without FollowSymlinks links to directories are listed but not entered; directories
    // that cannot be read yield nothing.
    QDirIterator it(folderPath, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (hasImageExtension(it.fileName(), extensions))
            images << path;
    }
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
    auto* item = new QListWidgetItem(path);
    item->setToolTip(path);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(QFileInfo::exists(defaultLabelFilePath(path)) ? Qt::Checked : Qt::Unchecked);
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

    const QStringList paths = scanAllImages(dirpath);
    const bool filtered = pattern && !pattern->isEmpty();

    // Rows are made complete before they join the list, and the view lays them out once;
    // rows of one line each let it measure a single row instead of every one of them.
    fileListWidget->setUniformItemSizes(true);
    fileListWidget->setUpdatesEnabled(false);
    fileListWidget->clear();
    for (const QString& path : paths) {
        if (filtered && !path.contains(*pattern))
            continue;
        fileListWidget->addItem(_newFileItem(path));
    }
    fileListWidget->setUpdatesEnabled(true);

    _openNextImg(load, false);
}

void MainWindow::fileSearchChanged()
{
    importDirImages(lastOpenDir.value_or(QString()), fileSearch->text(), false);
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
