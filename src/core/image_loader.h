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
#include <memory>

namespace markora {

/// What a load yields: the upright image data (as LabelFile::load_image_file gives it, for
/// embedding) and the decoded upright image.
struct LoadedImage
{
    QByteArray imageData;
    QImage image;
};

/// The decoding steps of a load; tests put a slow or failing one in its place.
class ImageDecoder
{
public:
    virtual ~ImageDecoder();
    /// A small upright picture to show at once with the full image's upright size, or a null
    /// image when the format offers no cheap one. Never throws.
    virtual QImage preview(const QString& path, QSize* fullSize);
    /// The full load; throws std::runtime_error with the reason.
    virtual LoadedImage load(const QString& path);
};

class ImageLoader : public QObject
{
    Q_OBJECT

public:
    explicit ImageLoader(std::shared_ptr<ImageDecoder> decoder = std::make_shared<ImageDecoder>(),
                         QObject* parent = nullptr);
    /// Waits for a decode still running (its result is dropped).
    ~ImageLoader() override;

    /// Starts loading `path`; a load still running is abandoned and its results never arrive.
    void load(const QString& path);
    /// Abandons the running load, if any.
    void cancel();
    /// True from load() until its finished or failed signal (or a cancel).
    bool busy() const { return _busy; }

signals:
    void previewReady(const QString& path, const QImage& preview, const QSize& fullSize);
    void finished(const QString& path, const markora::LoadedImage& result);
    void failed(const QString& path, const QString& reason);

private:
    /// Runs `deliver` in this object's thread unless load `generation` was abandoned meanwhile.
    template <typename F>
    void deliver(quint64 generation, F&& action);

    std::shared_ptr<ImageDecoder> _decoder;
    QThreadPool _pool;
    std::atomic<quint64> _generation{0};
    bool _busy = false;
};

} // namespace markora

Q_DECLARE_METATYPE(markora::LoadedImage)
