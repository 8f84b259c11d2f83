#include "core/image_loader.h"

#include "core/channel_pyramid.h"
#include "core/disk_pyramid.h"
#include "core/file_io.h"
#include "core/image.h"
#include "core/image_header.h"
#include "core/image_limit.h"
#include "core/image_pages.h"
#include "core/image_pyramid.h"
#include "core/jpeg.h"
#include "core/label_file.h"
#include "core/native_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <future>
#include <stdexcept>

namespace markora {

namespace {

// A preview at least this long on its longer side still fills a large window acceptably.
constexpr int PREVIEW_SIDE = 1024;

/// The bytes of a JPEG file, the only kind with a quick reduced decode; nothing for other files
/// (read no further than their first bytes) or for anything but a regular file (a FIFO would
/// block the read).
QByteArray readJpeg(const QString& path)
{
    QFile file;
    if (QString why; !open_regular_file(file, path, why))
        return QByteArray();
    if (!file.peek(3).startsWith("\xFF\xD8\xFF"))
        return QByteArray();
    return file.readAll();
}

// Whether the load running on this thread was abandoned: a pyramid built from disk can take
// minutes and stops as soon as nobody waits for it.
thread_local DiskPyramid::CancelCheck abandoned;
// Where the load running on this thread shows the rows a pyramid build has read, when the format
// gave no quick preview: a gigapixel PNG then appears as it is read instead of after it.
thread_local std::function<void(const QImage& picture, const QSize& fullSize)> rowsShown;

/// Bytes at the end of a label file looked through for the image it names.
constexpr qint64 LABEL_FILE_TAIL = 4096;

/// The skipped JSON white space from `i` on in `text`.
int skipSpace(const QByteArray& text, int i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t'))
        ++i;
    return i;
}

/// The image file a label file most likely names (relative to its folder), read from its last
/// bytes without parsing it: a label file as saved ends with "imagePath", "imageData": null and
/// the size. A guess only, made so the image can be decoded while the file is read; nothing
/// when the tail does not look so (an embedded image, escapes in the name, another layout).
std::optional<QString> guessedImagePath(const QString& labelPath)
{
    QFile file;
    if (QString why; !open_regular_file(file, labelPath, why))
        return std::nullopt;
    if (file.size() > LABEL_FILE_TAIL)
        file.seek(file.size() - LABEL_FILE_TAIL);
    const QByteArray tail = file.readAll();
    const int key = tail.lastIndexOf("\"imagePath\"");
    if (key < 0)
        return std::nullopt;
    int i = skipSpace(tail, key + int(qstrlen("\"imagePath\"")));
    if (i >= tail.size() || tail[i] != ':')
        return std::nullopt;
    i = skipSpace(tail, i + 1);
    if (i >= tail.size() || tail[i] != '"')
        return std::nullopt;
    const int end = tail.indexOf('"', i + 1);
    if (end < 0 || tail.mid(i + 1, end - i - 1).contains('\\'))
        return std::nullopt;
    int next = skipSpace(tail, end + 1);
    if (next >= tail.size() || tail[next] != ',')
        return std::nullopt;
    next = skipSpace(tail, next + 1);
    static const QByteArray noData = "\"imageData\"";
    if (!tail.mid(next).startsWith(noData))
        return std::nullopt;
    next = skipSpace(tail, next + noData.size());
    if (next >= tail.size() || tail[next] != ':' || !tail.mid(skipSpace(tail, next + 1)).startsWith("null"))
        return std::nullopt;
    return QString::fromUtf8(tail.mid(i + 1, end - i - 1));
}

/// The image's size when the window shows it from a pyramid on disk; empty otherwise.
QSize diskViewSize(const QString& path)
{
    const QSize size = declared_image_file_size(path);
    return size.isValid() && shown_from_disk(size) ? size : QSize();
}

LoadedImage loadFromDisk(const QString& path, const QSize& size)
{
    LoadedImage loaded;
    DiskPyramid::RowsSeen rowsSeen;
    if (rowsShown)
        rowsSeen = [show = rowsShown, size](const QImage& picture) { show(picture, size); };
    try {
        loaded.pyramid = DiskPyramid::open(path, PyramidCache::standard(), abandoned, rowsSeen);
    } catch (const ImageTooLarge& error) {
        throw ImageLoadError(QString::fromUtf8(error.what()), LoadFailure::TooLarge);
    }
    // Samples beyond 8-bit grey or RGB are shown through the channel display controls.
    const int type = loaded.pyramid->nativeType();
    const int channels = CV_MAT_CN(type);
    if (CV_MAT_DEPTH(type) != CV_8U || (channels != 1 && channels != 3 && channels != 4))
        loaded.pyramid = std::make_shared<const ChannelPyramid>(loaded.pyramid);
    return loaded;
}

/// The image shown through its own pixels: a pyramid of them and its composite for the window.
void showNative(LoadedImage& loaded, NativeImage native)
{
    // A PNG can carry the pixels whole; the window makes its bytes when a save embeds them.
    loaded.imageDataFromPixels = native.fits_png();
    loaded.native = std::make_shared<const NativeImage>(std::move(native));
    // No composite is made here: the canvas composes the tiles it shows, and the tools ask the
    // pyramid for the whole picture when they need it.
    loaded.image = QImage();
    loaded.pyramid = std::make_shared<const ChannelPyramid>(loaded.native);
}

LoadedImage loadNative(const QString& path, int page)
{
    LoadedImage loaded;
    try {
        showNative(loaded, decode_native_image(path, page));
    } catch (const ImageTooLarge& error) {
        throw ImageLoadError(QString::fromUtf8(error.what()), LoadFailure::TooLarge);
    }
    return loaded;
}

/// Embedded data of more than 8 bits is shown through its own pixels as well.
void showDeepImage(LoadedImage& loaded)
{
    if (std::optional<NativeImage> native = native_of_deep_image(loaded.image)) {
        const QByteArray data = std::move(loaded.imageData);
        showNative(loaded, std::move(*native));
        loaded.imageData = data;
        loaded.imageDataFromPixels = false;
    }
}

} // namespace

ImageDecoder::~ImageDecoder() = default;

QImage ImageDecoder::preview(const QString& path, QSize* fullSize)
{
    if (const QSize big = diskViewSize(path); big.isValid()) {
        const QImage small = DiskPyramid::thumbnail(path, PREVIEW_SIDE);
        if (!small.isNull() && fullSize)
            *fullSize = big;
        return small;
    }
    try {
        const QByteArray bytes = readJpeg(path);
        const std::optional<jpeg::Header> header = jpeg::read_header(bytes);
        if (!header || header->cmyk)
            return QImage();
        check_image_pixels(header->size);
        const int longer = std::max(header->size.width(), header->size.height());
        int reduction = 1;
        for (const int r : jpeg::REDUCTIONS)
            if (longer / r >= PREVIEW_SIDE)
                reduction = r;
        // A small image decodes whole about as fast as a reduced one.
        if (reduction == 1)
            return QImage();
        const std::optional<int> orientation = exif_orientation(bytes);
        const bool turned = orientation && *orientation >= 5 && *orientation <= 8;
        if (fullSize)
            *fullSize = turned ? header->size.transposed() : header->size;
        return apply_orientation(jpeg::decode(bytes, reduction), orientation);
    } catch (const std::exception&) {
        // The full load reports what is wrong with the file.
        return QImage();
    }
}

LoadedImage ImageDecoder::load(const QString& path)
{
    if (const QSize big = diskViewSize(path); big.isValid())
        return loadFromDisk(path, big);
    LabelFile::ImageFileFailure failure;
    const auto failed = [&failure] {
        return ImageLoadError(failure.reason, failure.too_large ? LoadFailure::TooLarge : LoadFailure::Unreadable);
    };
    if (const std::optional<ImagePage> page = split_page_path(path)) {
        if (const std::optional<QString> why = page_out_of_range(page->file, page->page))
            throw ImageLoadError(*why, LoadFailure::Unreadable);
        // A page too big for memory: the first is shown from disk, as the file alone is.
        if (const QSize big = diskViewSize(page->file); big.isValid() && page->page == 1)
            return loadFromDisk(page->file, big);
        return loadNative(page->file, page->page - 1);
    }
    if (wants_native_decode(path))
        return loadNative(path, 0);
    LoadedImage loaded;
    if (!LabelFile::keeps_jpeg(path)) {
        std::optional<QImage> image = LabelFile::load_image_pixels(path, &failure);
        if (!image)
            throw failed();
        loaded.image = std::move(*image);
        loaded.imageDataFromPixels = true;
        return loaded;
    }
    std::optional<QByteArray> data = LabelFile::load_image_file(path, &failure);
    if (!data)
        throw failed();
    loaded.image = img_data_to_pil(*data);
    loaded.imageData = std::move(*data);
    return loaded;
}

LoadedImage ImageDecoder::loadDocument(const QString& imagePath, const QString& labelPath)
{
    if (labelPath.isEmpty())
        return load(imagePath);
    auto labelFile = std::make_shared<LabelFile>();
    const QDir labelDir = QFileInfo(labelPath).dir();
    // The image is decoded on another thread while the label file is read, when the file's
    // tail tells which image it names; the read then confirms the guess. An image shown from
    // disk is left to the load below, which may stop it early.
    QString guessedFile;
    std::future<std::optional<LoadedImage>> early;
    if (const std::optional<QString> guess = guessedImagePath(labelPath)) {
        guessedFile = labelDir.filePath(*guess);
        if (QFileInfo(guessedFile).isFile())
            early = std::async(std::launch::async, [this, guessedFile]() -> std::optional<LoadedImage> {
                if (diskViewSize(guessedFile).isValid())
                    return std::nullopt;
                return load(guessedFile);
            });
    }
    try {
        // The image file it names is read below, where a big one is shown from disk.
        labelFile->load(labelPath, LabelFile::ImageFile::Leave);
    } catch (const LabelFileError& error) {
        throw ImageLoadError(QString::fromUtf8(error.what()), LoadFailure::LabelFile);
    }
    LoadedImage loaded;
    if (labelFile->imageData) {
        try {
            loaded.image = img_data_to_pil(*labelFile->imageData);
        } catch (const ImageTooLarge& error) {
            throw ImageLoadError(QString::fromUtf8(error.what()), LoadFailure::TooLarge);
        }
        loaded.imageData = *labelFile->imageData;
        showDeepImage(loaded);
    } else {
        const QString file = labelDir.filePath(labelFile->imagePath.value_or(QString()));
        const QString imageFile = labelFile->page ? page_path(file, *labelFile->page) : file;
        try {
            std::optional<LoadedImage> decoded;
            if (early.valid() && imageFile == guessedFile)
                decoded = early.get();
            loaded = decoded ? std::move(*decoded) : load(imageFile);
        } catch (const std::exception& error) {
            throw ImageLoadError(
                QStringLiteral("Failed opening image file: %1 (%2)").arg(file, QString::fromUtf8(error.what())),
                LoadFailure::LabelFile);
        }
        labelFile->check_left_image_size(loaded.pyramid ? loaded.pyramid->size() : loaded.image.size());
        if (!loaded.imageData.isEmpty())
            labelFile->imageData = loaded.imageData;
    }
    loaded.labelFile = std::move(labelFile);
    return loaded;
}

ImageLoader::ImageLoader(std::shared_ptr<ImageDecoder> decoder, QObject* parent)
    : QObject(parent)
    , _decoder(std::move(decoder))
{
    qRegisterMetaType<LoadedImage>();
    qRegisterMetaType<LoadFailure>();
    // A second thread lets a new load start while an abandoned decode runs to its end.
    _pool.setMaxThreadCount(2);
}

ImageLoader::~ImageLoader()
{
    cancel();
    _pool.waitForDone();
}

template <typename F> void ImageLoader::deliver(quint64 generation, F&& action)
{
    QMetaObject::invokeMethod(
        this,
        [this, generation, action = std::forward<F>(action)]() {
            if (generation == _generation.load())
                action();
        },
        Qt::QueuedConnection);
}

bool ImageLoader::waitForDone(int ms)
{
    const quint64 generation = _generation.load();
    {
        std::unique_lock<std::mutex> lock(_doneMutex);
        if (!_doneChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return _doneGeneration >= generation; }))
            return false;
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return !_busy;
}

bool ImageLoader::waitForIdle(int ms)
{
    if (!_pool.waitForDone(ms))
        return false;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return true;
}

void ImageLoader::load(const QString& path, const QString& labelPath)
{
    const quint64 generation = ++_generation;
    _busy = true;
    const std::shared_ptr<ImageDecoder> decoder = _decoder;
    _pool.start([this, decoder, path, labelPath, generation] {
        if (generation != _generation.load())
            return;
        abandoned = [this, generation] { return generation != _generation.load(); };
        struct Forget
        {
            ~Forget()
            {
                abandoned = nullptr;
                rowsShown = nullptr;
            }
        } forget;
        QSize fullSize;
        const QImage preview = path == labelPath ? QImage() : decoder->preview(path, &fullSize);
        if (!preview.isNull())
            deliver(generation, [this, path, preview, fullSize] { emit previewReady(path, preview, fullSize); });
        else if (path != labelPath)
            rowsShown = [this, generation, path](const QImage& picture, const QSize& size) {
                deliver(generation, [this, path, picture, size] { emit previewReady(path, picture, size); });
            };
        if (generation != _generation.load())
            return;
        const auto markDone = [this](quint64 done) {
            {
                std::lock_guard<std::mutex> lock(_doneMutex);
                _doneGeneration = std::max(_doneGeneration, done);
            }
            _doneChanged.notify_all();
        };
        const auto fail = [this, markDone, generation, path](const QString& reason, LoadFailure kind) {
            deliver(generation, [this, path, reason, kind] {
                _busy = false;
                emit failed(path, reason, kind);
            });
            markDone(generation);
        };
        try {
            LoadedImage result = decoder->loadDocument(path, labelPath);
            if (generation != _generation.load())
                return;
            if (!result.pyramid && !result.image.isNull())
                result.pyramid = std::make_shared<MemoryPyramid>(result.image);
            deliver(generation, [this, path, result] {
                _busy = false;
                emit finished(path, result);
            });
            markDone(generation);
        } catch (const ImageLoadError& e) {
            fail(QString::fromUtf8(e.what()), e.kind);
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()), LoadFailure::Unreadable);
        }
    });
}

void ImageLoader::cancel()
{
    ++_generation;
    _busy = false;
}

} // namespace markora
