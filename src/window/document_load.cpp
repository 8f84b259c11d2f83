/*
 * Runs one load at a time and brings its end, whether opened, failed or cancelled, through end(),
 * which emits finished. _running holds the request while a load is on; answers from the loader
 * that name another file, or come when nothing runs, are dropped. start and finishWith cancel
 * first, so the report of the earlier load goes out before the new one's.
 */
#include "window/document_load.h"

#include "core/image_pages.h"
#include "core/label_file.h"
#include "window/window_helpers.h"

#include <utility>

namespace markora {

DocumentLoad::DocumentLoad(std::shared_ptr<ImageDecoder> decoder, QObject* parent)
    : QObject(parent)
    , _loader(std::move(decoder))
{
    // Registering the type lets finished be delivered over queued connections.
    qRegisterMetaType<LoadOutcome>();
    connect(&_loader, &ImageLoader::previewReady, this,
        [this](const QString& file, const QImage& preview, const QSize& size) {
            if (!_running || file != _running->file)
                return;
            _previewShown = true;
            emit previewReady(file, preview, size);
        });
    connect(&_loader, &ImageLoader::finished, this, &DocumentLoad::onLoaded);
    connect(&_loader, &ImageLoader::failed, this, &DocumentLoad::onFailed);
}

void DocumentLoad::start(const LoadRequest& request)
{
    cancel();
    _running = request;
    _previewShown = false;
    _loader.load(request.file, request.labelFile);
}

void DocumentLoad::finishWith(const LoadRequest& request, LoadedImage document)
{
    cancel();
    LoadOutcome outcome;
    outcome.end = LoadOutcome::End::Opened;
    outcome.request = request;
    // Has to precede the next line, which moves the document away.
    outcome.imagePath = resolvedImagePath(request, document);
    outcome.document = std::move(document);
    end(std::move(outcome));
}

void DocumentLoad::cancel()
{
    _loader.cancel();
    if (!_running)
        return;
    // A new outcome already says Cancelled, so just the request is added, copied because end()
    // resets _running.
    LoadOutcome outcome;
    outcome.request = *_running;
    end(std::move(outcome));
}

void DocumentLoad::onLoaded(const QString& file, const LoadedImage& loaded)
{
    if (!_running || file != _running->file)
        return;
    LoadOutcome outcome;
    outcome.end = LoadOutcome::End::Opened;
    outcome.request = *_running;
    outcome.imagePath = resolvedImagePath(outcome.request, loaded);
    outcome.document = loaded;
    // Copied now, since end() clears the member before it reports.
    outcome.previewShown = _previewShown;
    end(std::move(outcome));
}

void DocumentLoad::onFailed(const QString& file, const QString& reason, LoadFailure kind)
{
    if (!_running || file != _running->file)
        return;
    LoadOutcome outcome;
    outcome.end = LoadOutcome::End::Failed;
    outcome.request = *_running;
    outcome.reason = reason;
    outcome.failure = kind;
    end(std::move(outcome));
}

void DocumentLoad::end(LoadOutcome outcome)
{
    // Forgotten before the report: a receiver may start the next load at once.
    _running.reset();
    _previewShown = false;
    emit finished(outcome);
}

// Without a label file the image is the file asked for. Otherwise the label file's imagePath is
// taken relative to the folder of the requested label file, and a page number, if it has one, is
// worked into the path.
QString DocumentLoad::resolvedImagePath(const LoadRequest& request, const LoadedImage& loaded)
{
    if (!loaded.labelFile)
        return request.file;
    const QString file
        = detail::joinPath(detail::dirName(request.labelFile), loaded.labelFile->imagePath.value_or(QString()));
    return loaded.labelFile->page ? page_path(file, *loaded.labelFile->page) : file;
}

} // namespace markora
