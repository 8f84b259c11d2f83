#pragma once
// Loads images off the calling thread: a reduced preview first where the format offers one
// cheaply (JPEG decodes at 1/2, 1/4 or 1/8 inside the DCT), then the full image. The caller's
// event loop keeps running meanwhile; results arrive as queued signals in the caller's thread.
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace markora {

class ImagePyramid;
class LabelFile;
struct NativeImage;

/// What a load yields: the upright image data (as LabelFile::load_image_file gives it, for
/// embedding), the decoded upright image and its pyramid to paint from; for a label file also
/// the file read.
struct LoadedImage
{
    QByteArray imageData;
    QImage image;
    /// The image data, left empty, is the PNG of `image` (img_pil_to_data), for whoever needs
    /// the bytes to make: most opens never save them, and the encoding costs several decodes.
    bool imageDataFromPixels = false;
    std::shared_ptr<const ImagePyramid> pyramid; ///< built by the loader when the decoder gives none
    /// The image's own pixels when they are more than 8-bit RGB can show (16 bits, floats, many
    /// channels, pages): `pyramid` is then a ChannelPyramid over them and `image` is null.
    std::shared_ptr<const NativeImage> native;
    std::shared_ptr<const LabelFile> labelFile;
};

/// Why a load gave nothing, for the message the user sees.
enum class LoadFailure
{
    Unreadable, ///< not an image, cut short, unreadable
    TooLarge, ///< a valid image above the pixel limit
    LabelFile, ///< the label file itself is broken
};

/// Thrown by the decoding steps with the kind of failure.
class ImageLoadError : public std::runtime_error
{
public:
    ImageLoadError(const QString& reason, LoadFailure kind)
        : std::runtime_error(reason.toStdString())
        , kind(kind)
    {
    }
    LoadFailure kind;
};

/// The decoding steps of a load; tests put a slow or failing one in its place.
class ImageDecoder
{
public:
    virtual ~ImageDecoder();
    /// A small upright picture to show at once with the full image's upright size, or a null
    /// image when the format offers no cheap one. Never throws.
    virtual QImage preview(const QString& path, QSize* fullSize);
    /// The full load; throws std::runtime_error (or ImageLoadError) with the reason.
    virtual LoadedImage load(const QString& path);
    /// Reads the label file at `labelPath` and decodes its image (embedded or from its image
    /// file); without a label path, load(imagePath).
    virtual LoadedImage loadDocument(const QString& imagePath, const QString& labelPath);
};

class ImageLoader : public QObject
{
    Q_OBJECT

public:
    explicit ImageLoader(
        std::shared_ptr<ImageDecoder> decoder = std::make_shared<ImageDecoder>(), QObject* parent = nullptr);
    /// Waits for a decode still running (its result is dropped).
    ~ImageLoader() override;

    /// Starts loading `path` (through `labelPath` when the image has a label file); a load still
    /// running is abandoned and its results never arrive.
    void load(const QString& path, const QString& labelPath = QString());
    /// Abandons the running load, if any.
    void cancel();
    /// True from load() until its finished or failed signal (or a cancel).
    bool busy() const { return _busy; }
    /// Blocks up to `ms` for the running load's decode to end, then delivers its signals at once
    /// (no other event runs meanwhile); true when they were delivered.
    bool waitForDone(int ms);
    /// Blocks up to `ms` until no decode runs any more, abandoned ones included, then handles
    /// what they posted (an abandoned load's result is dropped there); true when none runs.
    bool waitForIdle(int ms);

signals:
    /// A reduced picture of the image being loaded; an image whose pyramid is built as it is read
    /// sends one every few hundred milliseconds, each showing more of its rows.
    void previewReady(const QString& path, const QImage& preview, const QSize& fullSize);
    void finished(const QString& path, const markora::LoadedImage& result);
    void failed(const QString& path, const QString& reason, markora::LoadFailure kind);

private:
    /// Runs `deliver` in this object's thread unless load `generation` was abandoned meanwhile.
    template <typename F> void deliver(quint64 generation, F&& action);

    std::shared_ptr<ImageDecoder> _decoder;
    QThreadPool _pool;
    std::atomic<quint64> _generation {0};
    std::mutex _doneMutex;
    std::condition_variable _doneChanged;
    quint64 _doneGeneration = 0; ///< the last load whose result is on its way (guarded by _doneMutex)
    bool _busy = false;
};

} // namespace markora

Q_DECLARE_METATYPE(markora::LoadedImage)
Q_DECLARE_METATYPE(markora::LoadFailure)
