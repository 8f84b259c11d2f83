#include "core/disk_pyramid.h"

#include "core/file_io.h"
#include "core/image_limit.h"
#include "core/logger.h"
#include "core/row_preview.h"
#include "core/tiff_preview.h"
#include "core/tile_display.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <opencv2/imgproc.hpp>

// glib names a member "signals", a word Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <vips/vips.h>
#pragma pop_macro("signals")

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace markora {

namespace {

// Bumped whenever the way pyramids are written changes, so old ones are not
// read.
constexpr char PYRAMID_FORMAT[] = "markora-pyramid-3";
// libvips keeps recently computed pixels; a bounded share is enough for
// strip-wise reading.
constexpr size_t VIPS_CACHE_BYTES = size_t(64) << 20;
constexpr int JPEG_QUALITY = 92;
// A pyramid half written by a program that died is removed once it is surely
// not being written.
constexpr qint64 STALE_PART_SECONDS = 24 * 3600;
// A level is written a row of tiles at a time: for a very wide image the tiles are made smaller so
// that the row stays within this many bytes.
constexpr qint64 TILE_ROW_BYTES = qint64(128) << 20;
// The rows read are shown about this often while a build reads the image.
constexpr int ROWS_PREVIEW_MS = 400;
// The display's range is read from at most this much of the smallest level.
constexpr int RANGE_SAMPLE_SIDE = 2048;

bool vipsReady()
{
    static const bool ready = [] {
        if (VIPS_INIT("markora") != 0)
            return false;
        vips_cache_set_max_mem(VIPS_CACHE_BYTES);
        return true;
    }();
    return ready;
}

QString vipsError()
{
    const QString reason = QString::fromUtf8(vips_error_buffer()).trimmed();
    vips_error_clear();
    return reason.isEmpty() ? QStringLiteral("libvips cannot read the image") : reason;
}

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

/// Owns one reference to a libvips object.
struct ImageRef
{
    VipsImage* image = nullptr;
    ImageRef() = default;
    explicit ImageRef(VipsImage* owned)
        : image(owned)
    {
    }
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
    ~ImageRef() { reset(nullptr); }
    void reset(VipsImage* owned)
    {
        if (image)
            g_object_unref(image);
        image = owned;
    }
    VipsImage* release() { return std::exchange(image, nullptr); }
};

/// Opens the file (one page of it) as libvips sees it; its name is never read
/// for load options.
VipsImage* openImage(const QString& path, VipsAccess access, int page = -1)
{
    QFile file;
    if (QString why; !open_regular_file(file, path, why))
        fail(QStringLiteral("%1: %2").arg(path, why));
    file.close();
    VipsSource* source = vips_source_new_from_file(QFile::encodeName(path).constData());
    if (!source)
        fail(vipsError());
    // Data cut short ends the read: a few bytes declaring a huge size must not become a huge grey
    // pyramid. libjpeg reports such data only as a warning, so JPEG fails on warnings.
    const auto load = [&](VipsFailOn failOn) {
        return page < 0
            ? vips_image_new_from_source(source, "", "access", access, "fail_on", failOn, nullptr)
            : vips_image_new_from_source(source, "", "access", access, "fail_on", failOn, "page", page, nullptr);
    };
    VipsImage* image = load(VIPS_FAIL_ON_TRUNCATED);
    const char* loader = nullptr;
    if (image && !vips_image_get_string(image, "vips-loader", &loader) && QByteArray(loader).startsWith("jpegload")) {
        g_object_unref(image);
        image = load(VIPS_FAIL_ON_WARNING);
    }
    g_object_unref(source);
    if (!image)
        fail(vipsError());
    return image;
}

/// The OpenCV depth of libvips' pixel format; one of those nativeFormat() leaves.
int cvDepth(VipsBandFormat format)
{
    switch (format) {
    case VIPS_FORMAT_UCHAR:
        return CV_8U;
    case VIPS_FORMAT_USHORT:
        return CV_16U;
    case VIPS_FORMAT_SHORT:
        return CV_16S;
    default:
        return CV_32F;
    }
}

int cvType(VipsImage* image)
{
    return CV_MAKETYPE(cvDepth(vips_image_get_format(image)), vips_image_get_bands(image));
}

/// The pixel format the pyramid keeps: 8 and 16 bits as they are, anything else as float.
VipsBandFormat nativeFormat(VipsBandFormat format)
{
    switch (format) {
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_USHORT:
    case VIPS_FORMAT_SHORT:
    case VIPS_FORMAT_FLOAT:
        return format;
    case VIPS_FORMAT_CHAR:
        return VIPS_FORMAT_SHORT;
    default:
        return VIPS_FORMAT_FLOAT;
    }
}

/// True for the colour spaces a view shows directly: grey, RGB and images of many channels.
bool shownAsItIs(VipsInterpretation interpretation)
{
    switch (interpretation) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_MULTIBAND:
    case VIPS_INTERPRETATION_HISTOGRAM:
    case VIPS_INTERPRETATION_MATRIX:
    case VIPS_INTERPRETATION_FOURIER:
        return true;
    default:
        return false;
    }
}

/// `owned` with its own channels and depth (computed as pixels are read): grey stays one channel
/// and 16 bits stay 16. Only what a view cannot show as numbers changes: CMYK, Lab and the like
/// become sRGB, coded and complex pixels become plain ones, and integer formats OpenCV does not
/// scale become float.
VipsImage* native(VipsImage* owned)
{
    ImageRef image(owned);
    VipsImage* out = nullptr;
    if (image.image->Coding != VIPS_CODING_NONE || !shownAsItIs(vips_image_guess_interpretation(image.image))) {
        if (vips_colourspace(image.image, &out, VIPS_INTERPRETATION_sRGB, nullptr))
            fail(vipsError());
        image.reset(out);
    }
    const VipsBandFormat format = vips_image_get_format(image.image);
    if (vips_band_format_iscomplex(format)) {
        if (vips_abs(image.image, &out, nullptr))
            fail(vipsError());
        image.reset(out);
    }
    if (const VipsBandFormat kept = nativeFormat(vips_image_get_format(image.image));
        kept != vips_image_get_format(image.image)) {
        if (vips_cast(image.image, &out, kept, nullptr))
            fail(vipsError());
        image.reset(out);
    }
    return image.release();
}

bool turned(VipsImage* image)
{
    return vips_image_get_orientation(image) != 1;
}

/// The image upright, with its own channels and depth.
VipsImage* uprightNative(const QString& path)
{
    ImageRef image(openImage(path, VIPS_ACCESS_SEQUENTIAL));
    VipsImage* out = nullptr;
    if (turned(image.image)) {
        // Turning needs the pixels in any order; libvips then keeps them in a
        // temporary file.
        image.reset(openImage(path, VIPS_ACCESS_RANDOM));
        if (vips_autorot(image.image, &out, nullptr))
            fail(vipsError());
        image.reset(out);
    }
    return native(image.release());
}

/// Copies `rect` of `image` (a format cvDepth knows) out of libvips.
cv::Mat readRect(VipsImage* image, const VipsRect& rect)
{
    VipsRegion* region = vips_region_new(image);
    if (!region)
        fail(vipsError());
    VipsRect wanted = rect;
    if (vips_region_prepare(region, &wanted)) {
        g_object_unref(region);
        fail(vipsError());
    }
    const cv::Mat inside(rect.height, rect.width, cvType(image), VIPS_REGION_ADDR(region, rect.left, rect.top),
        static_cast<size_t>(VIPS_REGION_LSKIP(region)));
    cv::Mat pixels = inside.clone();
    g_object_unref(region);
    return pixels;
}

/// How the image shows while no display controls are set: 8-bit as it is, deeper pixels
/// stretched between the lowest and highest value of a sample of `smallest` (a reduced level).
DisplayRange plainRange(VipsImage* smallest)
{
    const bool alpha = vips_image_hasalpha(smallest);
    // libvips' own rule for the value of an opaque pixel.
    const double opaque = vips_image_get_format(smallest) == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
    if (vips_image_get_format(smallest) == VIPS_FORMAT_UCHAR)
        return plain_range(cv::Mat(1, 1, cvType(smallest)), alpha, opaque);
    const int width = std::min(vips_image_get_width(smallest), RANGE_SAMPLE_SIDE);
    const int height = std::min(vips_image_get_height(smallest), RANGE_SAMPLE_SIDE);
    const VipsRect middle {
        (vips_image_get_width(smallest) - width) / 2, (vips_image_get_height(smallest) - height) / 2, width, height};
    return plain_range(readRect(smallest, middle), alpha, opaque);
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

QString levelFile(const QString& folder, int level)
{
    return QDir(folder).filePath(QStringLiteral("%1.tif").arg(level));
}

/// An empty file whose presence says the pyramid is complete and whose time says when it was last used.
QString usedFile(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("used"));
}

// Silences libtiff for the one look at a file's layout; libvips reports what is wrong with it.
int quietTiff(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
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
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietTiff, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietTiff, nullptr);
    TIFF* tiff = TIFFOpenExt(QFile::encodeName(path).constData(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return false;
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    const bool tiled = TIFFIsTiled(tiff) && TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth)
        && TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) && tileWidth <= LARGEST_TILE
        && tileHeight <= LARGEST_TILE;
    TIFFClose(tiff);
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

/// The side of a level file's tiles: the view's, or smaller where a row of such tiles of `image`
/// would hold more than TILE_ROW_BYTES (libvips keeps one row while it writes).
int levelTileSide(VipsImage* image)
{
    const qint64 rowBytes = qint64(vips_image_get_width(image)) * qint64(VIPS_IMAGE_SIZEOF_PEL(image));
    int side = ImagePyramid::TILE_SIZE;
    while (side > 64 && rowBytes * side > TILE_ROW_BYTES)
        side /= 2;
    return side;
}

/// Writes `image` as a tiled TIFF; a cancelled write stops within a few strips.
void writeLevel(VipsImage* image, const QString& target, const DiskPyramid::CancelCheck& cancelled)
{
    if (cancelled) {
        vips_image_set_progress(image, TRUE);
        g_signal_connect(
            image, "eval", G_CALLBACK(stopWhenCancelled), const_cast<DiskPyramid::CancelCheck*>(&cancelled));
    }
    // Photographs, colour or grey, lose nothing visible at this quality. Transparency, more than
    // three channels and deeper pixels are kept exactly, for display controls that read values.
    const int bands = vips_image_get_bands(image);
    const VipsBandFormat format = vips_image_get_format(image);
    const bool photo = format == VIPS_FORMAT_UCHAR && (bands == 1 || bands == 3);
    const VipsForeignTiffPredictor predictor
        = format == VIPS_FORMAT_FLOAT ? VIPS_FOREIGN_TIFF_PREDICTOR_FLOAT : VIPS_FOREIGN_TIFF_PREDICTOR_HORIZONTAL;
    const int tileSide = levelTileSide(image);
    const int written = vips_tiffsave(image, QFile::encodeName(target).constData(), "tile", TRUE, "tile_width",
        tileSide, "tile_height", tileSide, "bigtiff", TRUE, "compression",
        photo ? VIPS_FOREIGN_TIFF_COMPRESSION_JPEG : VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, "Q", JPEG_QUALITY,
        "predictor", photo ? VIPS_FOREIGN_TIFF_PREDICTOR_NONE : predictor, nullptr);
    // A cancel is honoured even when it came too late to stop the write: libvips checks it
    // only between strips, and a small level may be written before the first check.
    if (cancelled && cancelled()) {
        vips_error_clear();
        fail(QStringLiteral("cancelled"));
    }
    if (written)
        fail(vipsError());
}

/// Writes the levels into `folder`, one file each, every level read back from the one before.
/// (libvips' own pyramid writer cannot be stopped safely once started.) With `fullSizeKept` the
/// image itself serves as the full-size level: the first level written is the half-size one, made
/// in one sequential pass over the image.
void writePyramid(const QString& path, const QString& folder, bool fullSizeKept,
    const DiskPyramid::CancelCheck& cancelled, const DiskPyramid::RowsSeen& rowsSeen)
{
    int level = 0;
    {
        // Declared first: the watched image reads into it until the image is gone.
        detail::RowPreview rows(DiskPyramid::ROWS_PREVIEW_SIDE, ROWS_PREVIEW_MS, rowsSeen);
        const ImageRef upright(uprightNative(path));
        ImageRef watched;
        if (rowsSeen && !(watched.image = rows.watch(upright.image)))
            fail(vipsError());
        VipsImage* image = watched.image ? watched.image : upright.image;
        if (fullSizeKept) {
            if (std::max(vips_image_get_width(image), vips_image_get_height(image)) <= ImagePyramid::TILE_SIZE)
                return;
            const ImageRef halved(halve(image));
            level = 1;
            writeLevel(halved.image, levelFile(folder, level), cancelled);
        } else {
            writeLevel(image, levelFile(folder, level), cancelled);
        }
        if (rowsSeen)
            rows.finish();
    }
    for (++level;; ++level) {
        ImageRef above;
        if (vips_tiffload(QFile::encodeName(levelFile(folder, level - 1)).constData(), &above.image, "access",
                VIPS_ACCESS_SEQUENTIAL, nullptr))
            fail(vipsError());
        if (std::max(vips_image_get_width(above.image), vips_image_get_height(above.image)) <= ImagePyramid::TILE_SIZE)
            return;
        const ImageRef halved(halve(above.image));
        writeLevel(halved.image, levelFile(folder, level), cancelled);
    }
}

qint64 folderBytes(const QString& folder)
{
    qint64 total = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        total += file.size();
    return total;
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
            QFile marker(usedFile(part));
            if (!marker.open(QIODevice::WriteOnly))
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

/// The levels of a TIFF that holds its own reduced copies, each about half the
/// one before, or nothing when the file is not such a pyramid: then it is read
/// from a pyramid of its own.
std::vector<VipsImage*> ownLevels(const QString& path)
{
    std::vector<VipsImage*> levels;
    ImageRef first(openImage(path, VIPS_ACCESS_RANDOM));
    const char* loader = nullptr;
    if (vips_image_get_string(first.image, "vips-loader", &loader) || !QByteArray(loader).startsWith("tiffload")
        || turned(first.image) || vips_image_get_n_pages(first.image) < 2)
        return levels;
    const int width = vips_image_get_width(first.image);
    const int height = vips_image_get_height(first.image);
    const int pages = vips_image_get_n_pages(first.image);
    levels.push_back(native(first.release()));
    try {
        for (int page = 1; page < pages; ++page) {
            ImageRef level(openImage(path, VIPS_ACCESS_RANDOM, page));
            const auto halved = [page](int side, int found) {
                return std::abs(double(side) / (1 << std::min(page, 30)) - found) <= 1.0;
            };
            if (page > 30 || !halved(width, vips_image_get_width(level.image))
                || !halved(height, vips_image_get_height(level.image)))
                break;
            levels.push_back(native(level.release()));
        }
    } catch (...) {
        for (VipsImage* level : levels)
            g_object_unref(level);
        throw;
    }
    if (levels.size() < 2) {
        g_object_unref(levels.front());
        levels.clear();
    }
    return levels;
}

VipsImage* openLevel(const QString& folder, int level)
{
    VipsImage* image = nullptr;
    if (vips_tiffload(
            QFile::encodeName(levelFile(folder, level)).constData(), &image, "access", VIPS_ACCESS_RANDOM, nullptr))
        fail(vipsError());
    return image;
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
    std::vector<VipsImage*> own = ownLevels(path);
    if (!own.empty()) {
        const QSize size(vips_image_get_width(own.front()), vips_image_get_height(own.front()));
        return std::shared_ptr<DiskPyramid>(new DiskPyramid(path, size, std::move(own)));
    }
    if (const QSize size = imageSize(path); size.isValid())
        check_pyramid_build_pixels(size);
    const bool fullSizeKept = tiledAsItIs(path);
    const QString file = buildOnce(path, cache, fullSizeKept, cancelled, rowsSeen);
    std::vector<VipsImage*> pages;
    try {
        if (fullSizeKept)
            pages.push_back(native(openImage(path, VIPS_ACCESS_RANDOM)));
        for (int level = static_cast<int>(pages.size()); QFileInfo::exists(levelFile(file, level)); ++level)
            pages.push_back(openLevel(file, level));
        if (pages.empty())
            fail(QStringLiteral("the pyramid in %1 is empty").arg(file));
    } catch (...) {
        for (VipsImage* page : pages)
            g_object_unref(page);
        throw;
    }
    const QSize size(vips_image_get_width(pages.front()), vips_image_get_height(pages.front()));
    return std::shared_ptr<DiskPyramid>(new DiskPyramid(file, size, std::move(pages)));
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

DiskPyramid::DiskPyramid(const QString& file, QSize size, std::vector<VipsImage*> pages)
    : ImagePyramid(size)
    , _file(file)
    , _pages(std::move(pages))
    , _nativeType(cvType(_pages.front()))
    , _range(plainRange(_pages.back()))
{
}

DiskPyramid::~DiskPyramid()
{
    for (VipsImage* page : _pages)
        g_object_unref(page);
}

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
    const int pageIndex = std::min<int>(tile.level, static_cast<int>(_pages.size()) - 1);
    VipsImage* page = _pages[pageIndex];
    const QSize levelSize = this->levelSize(tile.level);
    const double fx = double(vips_image_get_width(page)) / levelSize.width();
    const double fy = double(vips_image_get_height(page)) / levelSize.height();
    const QRect source = QRect(QPoint(int(wanted.left() * fx), int(wanted.top() * fy)),
        QPoint(int(std::ceil((wanted.right() + 1) * fx)) - 1, int(std::ceil((wanted.bottom() + 1) * fy)) - 1))
                             .intersected(QRect(0, 0, vips_image_get_width(page), vips_image_get_height(page)));
    try {
        if (source.isEmpty())
            fail(QStringLiteral("the tile lies outside the pyramid's level"));
        cv::Mat read = readRect(page, {source.x(), source.y(), source.width(), source.height()});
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
