/*
 * Counts one channel's samples into bins and draws them as bars, with two draggable lines for the
 * display window. setSamples fixes the axis from _low to _high, and valueAt and xOf convert
 * between that axis and widget pixels for both painting and dragging. A press picks a line, moves
 * and the release pass through dragTo, and each step emits windowDragged. setWindow moves the
 * lines silently, so a receiver can pass the new window back without a signal loop.
 */
#include "widgets/channel_histogram.h"

#include "core/native_image.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace markora {

ChannelHistogram::ChannelHistogram(QWidget* parent)
    : QWidget(parent)
    , _counts(BINS, 0)
{
    // Move events then arrive only while a button is held.
    setMouseTracking(false);
    setCursor(Qt::SizeHorCursor);
}

void ChannelHistogram::setSamples(const cv::Mat& pixels, int channel, bool unsigned32, double low, double high)
{
    // An empty or reversed axis becomes one unit wide, so low = high = 7 gives 7 to 8; the bin
    // scale and xOf divide by this width.
    high = high > low ? high : low + 1;
    // Compares the buffer's address, not its contents: samples altered in place are not noticed.
    if (pixels.data == _pixels.data && pixels.size == _pixels.size && pixels.type() == _pixels.type()
        && channel == _channel && low == _low && high == _high)
        return;
    _low = low;
    _high = high;
    _pixels = pixels;
    _channel = channel;
    std::vector<qint64> counts(BINS, 0);
    NativeImage view;
    view.pixels = pixels;
    view.unsigned32 = unsigned32;
    const double scale = BINS / (_high - _low);
    for (int r = 0; r < pixels.rows; ++r)
        for (int c = 0; c < pixels.cols; ++c) {
            const double v = view.sample(r, c, channel);
            // On an axis from 0 to 255 the scale is 256/255, so the sample 255 lands on 256 and is
            // clamped to the last bin, 255. Samples beyond the axis fall into the end bins; NaN
            // and infinity are skipped.
            if (std::isfinite(v))
                ++counts[size_t(std::clamp(int((v - _low) * scale), 0, BINS - 1))];
        }
    // Counts on a logarithmic scale: a few bright cells must stay visible beside the background.
    for (int i = 0; i < BINS; ++i)
        _counts[i] = std::log1p(double(counts[size_t(i)]));
    update();
}

void ChannelHistogram::setWindow(double minimum, double maximum)
{
    _minimum = minimum;
    _maximum = maximum;
    update();
}

double ChannelHistogram::valueAt(int x) const
{
    // The last pixel, width - 1, stands for the axis end: at width 241, x = 120 on an axis of 0 to
    // 255 gives 127.5.
    const int span = std::max(1, width() - 1);
    return _low + (_high - _low) * std::clamp(x, 0, span) / span;
}

// Not limited to the widget: a value outside the axis gives an x outside it, which paintEvent
// clamps.
int ChannelHistogram::xOf(double value) const
{
    const int span = std::max(1, width() - 1);
    return int(std::lround((value - _low) / (_high - _low) * span));
}

void ChannelHistogram::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const int minX = std::clamp(xOf(_minimum), 0, width());
    const int maxX = std::clamp(xOf(_maximum), 0, width());
    p.fillRect(QRect(QPoint(minX, 0), QPoint(maxX, height())), palette().alternateBase());
    // The floor avoids a division by zero when every bin is empty.
    const double top = std::max(1e-9, *std::max_element(_counts.begin(), _counts.end()));
    p.setPen(Qt::NoPen);
    p.setBrush(palette().text());
    const double binWidth = double(width()) / BINS;
    for (int i = 0; i < BINS; ++i) {
        const double h = _counts[i] / top * (height() - 2);
        p.drawRect(QRectF(i * binWidth, height() - h, std::max(1.0, binWidth), h));
    }
    p.setPen(QPen(palette().highlight(), 2));
    p.drawLine(minX, 0, minX, height());
    p.drawLine(maxX, 0, maxX, height());
}

void ChannelHistogram::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The nearer line follows the pointer.
    const int x = event->pos().x();
    // At equal distances the minimum is taken.
    _dragged = std::abs(x - xOf(_minimum)) <= std::abs(x - xOf(_maximum)) ? Dragged::Minimum : Dragged::Maximum;
    dragTo(x);
}

void ChannelHistogram::mouseMoveEvent(QMouseEvent* event)
{
    if (_dragged != Dragged::None)
        dragTo(event->pos().x());
}

void ChannelHistogram::mouseReleaseEvent(QMouseEvent* event)
{
    // Must come before the reset below, because dragTo takes any state but Minimum for Maximum.
    if (_dragged != Dragged::None)
        dragTo(event->pos().x());
    _dragged = Dragged::None;
}

void ChannelHistogram::dragTo(int x)
{
    const double value = valueAt(x);
    // The lines never cross: a window keeps a width.
    if (_dragged == Dragged::Minimum)
        _minimum = std::min(value, _maximum);
    else
        _maximum = std::max(value, _minimum);
    update();
    emit windowDragged(_minimum, _maximum);
}

} // namespace markora
