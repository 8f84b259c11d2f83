#include "core/disk_pyramid.h"

#include "core/file_io.h"
#include "core/image_limit.h"
#include "core/logger.h"
#include "core/pyramid_level.h"
#include "core/row_preview.h"
#include "core/tiff_file.h"
#include "core/tiff_preview.h"
#include "core/tile_display.h"
#include "core/vips_image.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <opencv2/imgproc.hpp>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace markora {

namespace {

using detail::cvType;
using detail::fail;
using detail::FilePageLevel;
using detail::ImageRef;
using detail::native;
using detail::openImage;
using detail::PyramidLevel;
using detail::readRect;
using detail::TileFolderLevel;
using detail::turned;
using detail::vipsError;
using detail::vipsReady;

// Bumped whenever the way pyramids are written changes, so old ones are not
// read.
constexpr char PYRAMID_FORMAT[] = "markora-pyramid-4";
constexpr int JPEG_QUALITY = 92;
// A pyramid half written by a program that died is removed once it is surely
// not being written.
constexpr qint64 STALE_PART_SECONDS = 24 * 3600;
// The rows read are shown about this often while a build reads the image.
constexpr int ROWS_PREVIEW_MS = 400;
// The display's range is read from at most this much of the smallest level.
constexpr int RANGE_SAMPLE_SIDE = 2048;

/// The image's own type and how it shows while no display controls are set: 8-bit as it is,
/// deeper pixels stretched between the lowest and highest value of a sample of `smallest` (a
/// reduced level).
std::pair<int, DisplayRange> plainRange(const PyramidLevel& smallest)
{
    const int type = smallest.type();
    const bool alpha = smallest.alpha();
    // libvips' own rule for the value of an opaque pixel.
    const double opaque = CV_MAT_DEPTH(type) == CV_16U ? 65535.0 : 255.0;
    if (CV_MAT_DEPTH(type) == CV_8U)
        return {type, plain_range(cv::Mat(1, 1, type), alpha, opaque)};
    const int width = std::min(smallest.size().width(), RANGE_SAMPLE_SIDE);
    const int height = std::min(smallest.size().height(), RANGE_SAMPLE_SIDE);
    const cv::Mat sample = smallest.read(
        QRect((smallest.size().width() - width) / 2, (smallest.size().height() - height) / 2, width, height));
    return {type, plain_range(sample, alpha, opaque)};
}

QString cacheKey(const QString& path)
{
    const QFileInfo info(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(PYRAMID_FORMAT);
    hash.addData(QFile::encodeName(info.canonicalFilePath()));
    hash.addData(QByteArray::number(info.size()));
    hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    return QString::fromLatin1(hash.result().toHex());
}

void stopWhenCancelled(VipsImage* image, VipsProgress*, void* check)
{
    if ((*static_cast<const DiskPyramid::CancelCheck*>(check))())
        vips_image_set_kill(image, TRUE);
}

/// The name, without suffix, that libvips' tile writer is given: it writes NAME.dzi and the tiles
/// in NAME_files/LEVEL, level 0 the smallest.
QString tilesName(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("levels"));
}

/// A file whose presence says the pyramid is complete, whose time says when it was last used and
/// whose text is the pyramid's size in bytes.
QString usedFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("used"));
}

/// True when the file is a TIFF whose first page is cut in tiles and needs no turning: a view's
/// tiles are then read from it directly, and only the reduced levels are written. A TIFF in strips
/// would have whole strips decoded for every tile.
bool tiledAsItIs(const QString& path)
{
    constexpr uint32_t LARGEST_TILE = 2048;
    {
        ImageRef image(openImage(path, VIPS_ACCESS_SEQUENTIAL));
        const char* loader = nullptr;
        if (vips_image_get_string(image.image, "vips-loader", &loader) || !QByteArray(loader).startsWith("tiffload")
            || turned(image.image))
            return false;
    }
    const TiffFile file = open_tiff_quietly(path, "rm");
    TIFF* tiff = file.get();
    if (!tiff)
        return false;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    const bool tiled = TIFFIsTiled(tiff) && TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth)
        && TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) && tileWidth <= LARGEST_TILE
        && tileHeight <= LARGEST_TILE;
    return tiled;
}

/// A block of `halve`: each pixel the mean of a 2x2 block, rounded; an odd last row or column is
/// paired with itself.
int halveRegion(VipsRegion* out, void* sequence, void*, void*, gboolean*)
{
    auto* in = static_cast<VipsRegion*>(sequence);
    const VipsRect& wanted = out->valid;
    VipsRect need {wanted.left * 2, wanted.top * 2, wanted.width * 2, wanted.height * 2};
    const VipsRect whole {0, 0, in->im->Xsize, in->im->Ysize};
    vips_rect_intersectrect(&need, &whole, &need);
    if (vips_region_prepare(in, &need))
        return -1;
    const int type = cvType(out->im);
    cv::Mat source(need.height, need.width, type, VIPS_REGION_ADDR(in, need.left, need.top), VIPS_REGION_LSKIP(in));
    if (need.width != wanted.width * 2 || need.height != wanted.height * 2)
        cv::copyMakeBorder(
            source, source, 0, wanted.height * 2 - need.height, 0, wanted.width * 2 - need.width, cv::BORDER_REPLICATE);
    cv::Mat target(
        wanted.height, wanted.width, type, VIPS_REGION_ADDR(out, wanted.left, wanted.top), VIPS_REGION_LSKIP(out));
    // At exactly half the size the area filter is the rounded mean of each 2x2 block.
    cv::resize(source, target, target.size(), 0, 0, cv::INTER_AREA);
    return 0;
}

/// `image` at half its size, rounded up, computed as it is read. libvips' vips_shrink does
/// the same several times slower, which made it the largest cost of a build.
VipsImage* halve(VipsImage* image)
{
    VipsImage* out = vips_image_new();
    if (vips_image_pipelinev(out, VIPS_DEMAND_STYLE_THINSTRIP, image, nullptr)) {
        g_object_unref(out);
        fail(vipsError());
    }
    out->Xsize = (image->Xsize + 1) / 2;
    out->Ysize = (image->Ysize + 1) / 2;
    if (vips_image_generate(out, vips_start_one, halveRegion, vips_stop_one, image, nullptr)) {
        g_object_unref(out);
        fail(vipsError());
    }
    return out;
}

/// The suffix and save options of the tile files: photographs, colour or grey, lose nothing
/// visible as JPEG at this quality; transparency, more than three channels and deeper pixels are
/// kept exactly, for display controls that read values.
QByteArray tileSuffix(VipsImage* image)
{
    const int bands = vips_image_get_bands(image);
    const VipsBandFormat format = vips_image_get_format(image);
    if (format == VIPS_FORMAT_UCHAR && (bands == 1 || bands == 3))
        return ".jpg[Q=" + QByteArray::number(JPEG_QUALITY) + ",strip]";
    return format == VIPS_FORMAT_FLOAT ? ".tif[compression=deflate,predictor=float,strip]"
                                       : ".tif[compression=deflate,predictor=horizontal,strip]";
}

/// Writes `image` and its reduced levels, down to one tile, as tiles in files; a cancelled write
/// stops within a few strips. The files' tiles are the view's whatever the width: smaller ones
/// made a 262144-pixel-wide build four times slower and saved only a quarter of its memory, most
/// of which goes to the rows libvips keeps in flight (two buffers of at least 256 full rows).
void writeTiles(VipsImage* image, const QString& name, const DiskPyramid::CancelCheck& cancelled)
{
    // The tile writer shrinks colour premultiplied by opacity, which loses the values under
    // transparent pixels; as plain bands each channel is the mean of its own.
    ImageRef plain;
    if (vips_image_hasalpha(image)) {
        if (vips_copy(image, &plain.image, "interpretation", VIPS_INTERPRETATION_MULTIBAND, nullptr))
            fail(vipsError());
        image = plain.image;
    }
    if (cancelled) {
        vips_image_set_progress(image, TRUE);
        g_signal_connect(
            image, "eval", G_CALLBACK(stopWhenCancelled), const_cast<DiskPyramid::CancelCheck*>(&cancelled));
    }
    const int written
        = vips_dzsave(image, QFile::encodeName(name).constData(), "tile_size", ImagePyramid::TILE_SIZE, "overlap", 0,
            "depth", VIPS_FOREIGN_DZ_DEPTH_ONETILE, "suffix", tileSuffix(image).constData(), "strip", TRUE, nullptr);
    // A cancel is honoured even when it came too late to stop the write: libvips checks it
    // only between strips, and a small image may be written before the first check.
    if (cancelled && cancelled()) {
        vips_error_clear();
        fail(QStringLiteral("cancelled"));
    }
    if (written)
        fail(vipsError());
}

/// Writes the levels into `folder` in one pass over the image: libvips shrinks each strip into
/// the levels below as it arrives, so no level is decoded back from the one before. (Its
/// pyramidal TIFF writer would do the same, but crashes when stopped or fed a broken image; its
/// tile writer stops cleanly.) With `fullSizeKept` the image itself serves as the full-size level
/// and the half-size one is the first written.
void writePyramid(const QString& path, const QString& folder, bool fullSizeKept,
    const DiskPyramid::CancelCheck& cancelled, const DiskPyramid::RowsSeen& rowsSeen)
{
    // Declared first: the watched image reads into it until the image is gone.
    detail::RowPreview rows(DiskPyramid::ROWS_PREVIEW_SIDE, ROWS_PREVIEW_MS, rowsSeen);
    const ImageRef upright(detail::uprightNative(path));
    ImageRef watched;
    if (rowsSeen && !(watched.image = rows.watch(upright.image)))
        fail(vipsError());
    VipsImage* image = watched.image ? watched.image : upright.image;
    ImageRef halved;
    if (fullSizeKept) {
        if (std::max(vips_image_get_width(image), vips_image_get_height(image)) <= ImagePyramid::TILE_SIZE)
            return;
        halved.reset(halve(image));
        image = halved.image;
    }
    writeTiles(image, tilesName(folder), cancelled);
    if (rowsSeen)
        rows.finish();
}

qint64 filesBytes(const QString& folder)
{
    qint64 total = 0;
    for (QDirIterator file(folder, QDir::Files, QDirIterator::Subdirectories); file.hasNext();) {
        file.next();
        total += file.fileInfo().size();
    }
    return total;
}

/// A pyramid's size as its marker says, counted only when the marker does not say it (a pyramid
/// holds thousands of tile files).
qint64 folderBytes(const QString& folder)
{
    QFile marker(usedFile(folder));
    bool number = false;
    const qint64 bytes = marker.open(QIODevice::ReadOnly) ? marker.read(32).trimmed().toLongLong(&number) : 0;
    return number && bytes >= 0 ? bytes : filesBytes(folder);
}

/// When a pyramid was last used: the time of its marker, touched at each use.
QDateTime lastUsed(const QString& folder)
{
    return QFileInfo(usedFile(folder)).lastModified();
}

void touch(const QString& folder)
{
    QFile handle(usedFile(folder));
    if (handle.open(QIODevice::ReadWrite))
        handle.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

/// Removes the oldest used pyramids until the folder fits its bound; `keep` stays.
void evict(const PyramidCache& cache, const QString& keep)
{
    QDir folder(cache.folder);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo& part : folder.entryInfoList({QStringLiteral("*.part*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (part.lastModified().secsTo(now) > STALE_PART_SECONDS)
            QDir(part.filePath()).removeRecursively();
    QFileInfoList pyramids = folder.entryInfoList({QStringLiteral("*.pyramid")}, QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(pyramids.begin(), pyramids.end(),
        [](const QFileInfo& a, const QFileInfo& b) { return lastUsed(a.filePath()) < lastUsed(b.filePath()); });
    qint64 total = 0;
    for (const QFileInfo& pyramid : pyramids)
        total += folderBytes(pyramid.filePath());
    for (const QFileInfo& oldest : pyramids) {
        if (total <= cache.maxBytes)
            break;
        if (oldest.filePath() == keep)
            continue;
        const qint64 bytes = folderBytes(oldest.filePath());
        if (QDir(oldest.filePath()).removeRecursively())
            total -= bytes;
    }
}

QString buildOnce(const QString& path, const PyramidCache& cache, bool fullSizeKept,
    const DiskPyramid::CancelCheck& cancelled, const DiskPyramid::RowsSeen& rowsSeen)
{
    if (!QDir().mkpath(cache.folder))
        fail(QStringLiteral("cannot create the cache folder %1").arg(cache.folder));
    const QString folder = QDir(cache.folder).filePath(cacheKey(path) + QStringLiteral(".pyramid"));
    if (!QFileInfo::exists(usedFile(folder))) {
        const QString part = folder + QStringLiteral(".part%1").arg(QCoreApplication::applicationPid());
        QDir(part).removeRecursively();
        if (!QDir().mkpath(part))
            fail(QStringLiteral("cannot create %1").arg(part));
        try {
            writePyramid(path, part, fullSizeKept, cancelled, rowsSeen);
            const QByteArray bytes = QByteArray::number(filesBytes(part));
            QFile marker(usedFile(part));
            if (!marker.open(QIODevice::WriteOnly) || marker.write(bytes) != bytes.size())
                fail(QStringLiteral("cannot write into %1: %2").arg(part, marker.errorString()));
        } catch (...) {
            QDir(part).removeRecursively();
            throw;
        }
        // Another program may have finished the same pyramid meanwhile: either copy serves.
        QDir(folder).removeRecursively();
        if (!QDir().rename(part, folder)) {
            QDir(part).removeRecursively();
            fail(QStringLiteral("cannot write the pyramid into %1").arg(cache.folder));
        }
        LOG_INFO(QStringLiteral("Built the image pyramid of %1 in %2").arg(path, folder));
    }
    touch(folder);
    evict(cache, folder);
    return folder;
}

using Levels = std::vector<std::unique_ptr<PyramidLevel>>;

/// The levels of a TIFF that holds its own reduced copies, each about half the one before, or
/// nothing when the file is not such a pyramid: then it is read from a pyramid of its own. Only
/// the sizes of its pages are read here; each page is opened when first shown.
Levels ownLevels(const QString& path)
{
    Levels levels;
    // Tile offsets are read only when asked for: the first page of a huge slide holds millions.
    const TiffFile file = open_tiff_quietly(path, "rO");
    TIFF* tiff = file.get();
    if (!tiff)
        return levels;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    std::vector<QSize> sizes;
    do {
        uint32_t width = 0;
        uint32_t height = 0;
        if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)
            || width > uint32_t(VIPS_MAX_COORD) || height > uint32_t(VIPS_MAX_COORD))
            break;
        sizes.emplace_back(int(width), int(height));
    } while (sizes.size() <= 30 && TIFFReadDirectory(tiff));
    if (orientation != ORIENTATION_TOPLEFT || sizes.size() < 2 || sizes.front().isEmpty())
        return levels;
    for (size_t page = 0; page < sizes.size(); ++page) {
        const auto halved = [page](int side, int found) { return std::abs(double(side) / (1 << page) - found) <= 1.0; };
        if (page > 30 || !halved(sizes.front().width(), sizes[page].width())
            || !halved(sizes.front().height(), sizes[page].height()))
            break;
        levels.push_back(std::make_unique<FilePageLevel>(path, int(page), sizes[page]));
    }
    if (levels.size() < 2)
        levels.clear();
    return levels;
}

/// The levels of a pyramid the cache holds, largest first, with the image itself as the
/// full-size level when `fullSizeKept`.
Levels builtLevels(const QString& path, const QString& folder, bool fullSizeKept)
{
    Levels levels;
    if (fullSizeKept)
        levels.push_back(std::make_unique<FilePageLevel>(path, -1, DiskPyramid::imageSize(path)));
    QFile description(tilesName(folder) + QStringLiteral(".dzi"));
    if (!description.open(QIODevice::ReadOnly)) {
        if (levels.empty())
            fail(QStringLiteral("the pyramid in %1 is empty").arg(folder));
        return levels;
    }
    const QString text = QString::fromUtf8(description.read(4096));
    const auto number = [&text](const char* name) {
        const QRegularExpressionMatch found
            = QRegularExpression(QStringLiteral("\\b%1=\"(\\d{1,9})\"").arg(QLatin1String(name))).match(text);
        return found.hasMatch() ? found.captured(1).toInt() : 0;
    };
    const QString suffix = QRegularExpression(QStringLiteral("\\bFormat=\"(\\w+)\"")).match(text).captured(1);
    const int tileSide = number("TileSize");
    QSize size(number("Width"), number("Height"));
    if (size.isEmpty() || tileSide <= 0 || suffix.isEmpty())
        fail(QStringLiteral("the pyramid in %1 is damaged").arg(folder));
    std::vector<QSize> sizes {size};
    while (std::max(sizes.back().width(), sizes.back().height()) > tileSide)
        sizes.emplace_back((sizes.back().width() + 1) / 2, (sizes.back().height() + 1) / 2);
    const QDir tiles(tilesName(folder) + QStringLiteral("_files"));
    if (!tiles.exists(QStringLiteral("0")) || !tiles.exists(QString::number(sizes.size() - 1)))
        fail(QStringLiteral("the pyramid in %1 is damaged").arg(folder));
    for (size_t level = 0; level < sizes.size(); ++level)
        levels.push_back(std::make_unique<TileFolderLevel>(
            tiles.filePath(QString::number(sizes.size() - 1 - level)), suffix, tileSide, sizes[level]));
    return levels;
}

} // namespace

PyramidCache PyramidCache::standard()
{
    PyramidCache cache;
    cache.folder
        = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("pyramids"));
    return cache;
}

QSize DiskPyramid::imageSize(const QString& path)
{
    try {
        if (!vipsReady())
            return QSize();
        ImageRef image(openImage(path, VIPS_ACCESS_SEQUENTIAL));
        const QSize size(vips_image_get_width(image.image), vips_image_get_height(image.image));
        return vips_image_get_orientation_swap(image.image) ? size.transposed() : size;
    } catch (const std::exception&) {
        vips_error_clear();
        return QSize();
    }
}

std::shared_ptr<DiskPyramid> DiskPyramid::open(
    const QString& path, const PyramidCache& cache, const CancelCheck& cancelled, const RowsSeen& rowsSeen)
{
    if (!vipsReady())
        fail(QStringLiteral("libvips cannot start: %1").arg(vipsError()));
    if (Levels own = ownLevels(path); !own.empty()) {
        const QSize size = own.front()->size();
        return std::shared_ptr<DiskPyramid>(new DiskPyramid(path, size, std::move(own)));
    }
    if (const QSize size = imageSize(path); size.isValid())
        check_pyramid_build_pixels(size);
    const bool fullSizeKept = tiledAsItIs(path);
    const QString folder = buildOnce(path, cache, fullSizeKept, cancelled, rowsSeen);
    Levels levels = builtLevels(path, folder, fullSizeKept);
    const QSize size = levels.front()->size();
    return std::shared_ptr<DiskPyramid>(new DiskPyramid(folder, size, std::move(levels)));
}

QImage DiskPyramid::thumbnail(const QString& path, int side)
{
    try {
        if (!vipsReady())
            return QImage();
        bool jpeg = false;
        {
            ImageRef header(openImage(path, VIPS_ACCESS_SEQUENTIAL));
            const char* loader = nullptr;
            if (vips_image_get_string(header.image, "vips-loader", &loader))
                return QImage();
            const QString name = QString::fromLatin1(loader);
            const bool reducedLevels
                = name.startsWith(QLatin1String("tiffload")) && vips_image_get_n_pages(header.image) > 1;
            if (name.startsWith(QLatin1String("tiffload")) && !reducedLevels) {
                // Tiles in JPEG decode at 1/8 inside the DCT: a picture of the whole in a fraction
                // of a full read.
                if (QImage quick = tiled_jpeg_tiff_preview(path, side); !quick.isNull())
                    return quick;
            }
            // Anything else is read whole to be shrunk: as slow as building the pyramid.
            jpeg = name.startsWith(QLatin1String("jpegload"));
            if (!jpeg && !reducedLevels)
                return QImage();
        }
        VipsSource* source = vips_source_new_from_file(QFile::encodeName(path).constData());
        if (!source)
            fail(vipsError());
        VipsImage* small = nullptr;
        // As when the pyramid is built: JPEG data cut short shows as a warning only.
        const int made = vips_thumbnail_source(source, &small, side, "size", VIPS_SIZE_DOWN, "option_string",
            jpeg ? "fail_on=warning" : "fail_on=truncated", nullptr);
        g_object_unref(source);
        if (made)
            fail(vipsError());
        const ImageRef image(native(small));
        const cv::Mat pixels
            = readRect(image.image, {0, 0, vips_image_get_width(image.image), vips_image_get_height(image.image)});
        const bool alpha = vips_image_hasalpha(image.image);
        const double opaque = vips_image_get_format(image.image) == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
        return display_image(pixels, plain_range(pixels, alpha, opaque));
    } catch (const std::exception& error) {
        LOG_WARNING(QStringLiteral("No quick preview of %1: %2").arg(path, QString::fromUtf8(error.what())));
        return QImage();
    }
}

DiskPyramid::DiskPyramid(const QString& file, QSize size, std::vector<std::unique_ptr<detail::PyramidLevel>> levels)
    : ImagePyramid(size)
    , _file(file)
    , _levels(std::move(levels))
{
    std::tie(_nativeType, _range) = plainRange(*_levels.back());
}

DiskPyramid::~DiskPyramid() = default;

QImage DiskPyramid::tile(const TileIndex& tile) const
{
    const cv::Mat pixels = cachedTile(tile);
    if (pixels.empty()) {
        QImage grey(tilePixels(tile).size(), QImage::Format_RGB32);
        grey.fill(Qt::gray);
        return grey;
    }
    return display_image(pixels, _range);
}

cv::Mat DiskPyramid::nativeTile(const TileIndex& tile) const
{
    return nativeTileView(tile).clone();
}

cv::Mat DiskPyramid::nativeTileView(const TileIndex& tile) const
{
    // The cache's matrix is shared, never written in place: an evicted tile lives on while a
    // reader holds it.
    cv::Mat pixels = cachedTile(tile);
    if (pixels.empty())
        return cv::Mat::zeros(tilePixels(tile).height(), tilePixels(tile).width(), _nativeType);
    return pixels;
}

bool DiskPyramid::tileHeld(const TileIndex& tile) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _recentByKey.contains(tile.key());
}

cv::Mat DiskPyramid::cachedTile(const TileIndex& tile) const
{
    const quint64 key = tile.key();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (const auto found = _recentByKey.find(key); found != _recentByKey.end()) {
            _recent.splice(_recent.begin(), _recent, found.value());
            return _recent.front().second;
        }
    }
    // Read unlocked, so that several threads read tiles at once; two that want the same tile
    // both read it, and the second keeps its copy.
    cv::Mat pixels = readTile(tile);
    if (pixels.empty())
        return pixels;
    std::lock_guard<std::mutex> lock(_mutex);
    if (const auto found = _recentByKey.find(key); found != _recentByKey.end()) {
        _recent.splice(_recent.begin(), _recent, found.value());
        return _recent.front().second;
    }
    _recent.emplace_front(key, pixels);
    _recentByKey.insert(key, _recent.begin());
    if (static_cast<int>(_recent.size()) > CACHED_TILES) {
        _recentByKey.remove(_recent.back().first);
        _recent.pop_back();
    }
    return pixels;
}

cv::Mat DiskPyramid::readTile(const TileIndex& tile) const
{
    const QRect wanted = tilePixels(tile);
    if (wanted.isEmpty() || tile.level >= levelCount())
        return cv::Mat();
    // The file's levels may round their sizes differently, and stop earlier, than
    // this pyramid's: a tile is read from the nearest level at least as big and
    // scaled to size.
    const detail::PyramidLevel& level = *_levels[std::min<size_t>(tile.level, _levels.size() - 1)];
    const QSize levelSize = this->levelSize(tile.level);
    const double fx = double(level.size().width()) / levelSize.width();
    const double fy = double(level.size().height()) / levelSize.height();
    const QRect source = QRect(QPoint(int(wanted.left() * fx), int(wanted.top() * fy)),
        QPoint(int(std::ceil((wanted.right() + 1) * fx)) - 1, int(std::ceil((wanted.bottom() + 1) * fy)) - 1))
                             .intersected(QRect(QPoint(0, 0), level.size()));
    try {
        if (source.isEmpty())
            fail(QStringLiteral("the tile lies outside the pyramid's level"));
        cv::Mat read = level.read(source);
        if (read.cols == wanted.width() && read.rows == wanted.height())
            return read;
        cv::Mat scaled;
        cv::resize(read, scaled, cv::Size(wanted.width(), wanted.height()), 0, 0, cv::INTER_AREA);
        return scaled;
    } catch (const std::exception& error) {
        LOG_ERROR(QStringLiteral("Cannot read a tile of %1: %2").arg(_file, QString::fromUtf8(error.what())));
        return cv::Mat();
    }
}

} // namespace markora
