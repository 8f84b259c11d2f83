#pragma once
// A reduced picture of an image made from the rows a libvips pipeline reads, for formats that
// offer no cheap preview (a PNG is read top to bottom once, and a gigapixel one takes many
// seconds): while the pyramid is built from it, the rows read so far are shown reduced.
#include <QElapsedTimer>
#include <QImage>

#include <opencv2/core.hpp>

#include <functional>
#include <mutex>

typedef struct _VipsImage VipsImage;

namespace markora::detail {

class RowPreview
{
public:
    /// Given the picture so far (the rows not read yet are black), now and then from the thread
    /// that reads, and once complete from finish().
    using Shown = std::function<void(const QImage& picture)>;

    /// A picture at most `side` pixels on its longer side, handed to `shown` at most every
    /// `intervalMs`.
    RowPreview(int side, int intervalMs, Shown shown);

    /// `image` passed through unchanged (a new reference the caller owns), each block read also
    /// sampled into the picture. The watch must outlive the image it gives.
    VipsImage* watch(VipsImage* image);
    /// Hands the picture over as it is, once the whole image has been read.
    void finish();

    /// Samples the block `pixels` whose top-left corner is (`left`, `top`) of the image; any thread.
    void sample(const cv::Mat& pixels, int left, int top);

private:
    QImage picture();

    const int _side;
    const int _intervalMs;
    Shown _shown;
    std::mutex _mutex; ///< guards everything below
    cv::Mat _picture; ///< the image's own type, reduced
    double _factor = 1; ///< picture pixels per image pixel
    bool _alpha = false;
    double _opaque = 255;
    QElapsedTimer _sinceShown;
};

} // namespace markora::detail
