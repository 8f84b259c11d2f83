#pragma once
// One open of a file as the window's document: the paths asked for go in, the paths it
// resolved to and the document read come out, in one signal, off the GUI thread.
#include "core/image_loader.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace markora {

/// What an open asks for.
struct LoadRequest
{
    QString file; ///< as the user named it: an image, a label file or a frame of a video
    QString labelFile; ///< the label file read with it; empty when the image has none
    /// The shapes shown when the request was made go over to a document without shapes. Decided
    /// at the request: Ctrl+Shift is held while it is made, not when the image arrives.
    bool keepPrevious = false;
};

/// How an open ended.
struct LoadOutcome
{
    enum class End
    {
        Opened,
        Failed,
        Cancelled,
    };
    End end = End::Cancelled;
    LoadRequest request;
    /// The image the document shows: the one the label file names, resolved against its folder.
    QString imagePath;
    std::optional<LoadedImage> document; ///< set when opened
    bool previewShown = false; ///< a reduced picture was shown while it loaded
    QString reason; ///< why it failed
    LoadFailure failure = LoadFailure::Unreadable;
};

class DocumentLoad : public QObject
{
    Q_OBJECT

public:
    explicit DocumentLoad(std::shared_ptr<ImageDecoder> decoder, QObject* parent = nullptr);

    /// Starts reading `request` off the GUI thread; a load still running ends cancelled first.
    void start(const LoadRequest& request);
    /// Ends `request` as opened with a document read elsewhere (a decoded video frame).
    void finishWith(const LoadRequest& request, LoadedImage document);
    /// Ends the running load, if any, as cancelled; its late results never arrive.
    void cancel();
    bool running() const { return _running.has_value(); }
    /// The running load's request; empty paths when none runs.
    LoadRequest request() const { return _running.value_or(LoadRequest()); }
    /// Blocks up to `ms` until no decode runs, abandoned ones included, and handles what they
    /// posted; for tests that prove a late result is dropped.
    bool waitForIdle(int ms) { return _loader.waitForIdle(ms); }

signals:
    void previewReady(const QString& file, const QImage& preview, const QSize& fullSize);
    /// Every load ends here exactly once, opened, failed or cancelled.
    void finished(const markora::LoadOutcome& outcome);

private:
    void onLoaded(const QString& file, const LoadedImage& loaded);
    void onFailed(const QString& file, const QString& reason, LoadFailure kind);
    /// Forgets the running request and reports `outcome`.
    void end(LoadOutcome outcome);
    /// The image a document read for `request` shows.
    static QString resolvedImagePath(const LoadRequest& request, const LoadedImage& loaded);

    ImageLoader _loader;
    std::optional<LoadRequest> _running;
    bool _previewShown = false;
};

} // namespace markora

Q_DECLARE_METATYPE(markora::LoadOutcome)
