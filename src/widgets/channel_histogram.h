#pragma once
// The histogram of one channel's samples with its display window drawn over it: the minimum
// and maximum are lines the user drags; the samples between them are shown shaded.
#include <QVector>
#include <QWidget>

#include <opencv2/core.hpp>

namespace markora {

class ChannelHistogram : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BINS = 256;

    explicit ChannelHistogram(QWidget* parent = nullptr);

    /// Counts channel `channel` of `pixels` over [low, high] (the axis), in BINS bins; nothing
    /// is counted again for the same samples and axis.
    void setSamples(const cv::Mat& pixels, int channel, bool unsigned32, double low, double high);
    /// The window drawn, in sample units; emits nothing.
    void setWindow(double minimum, double maximum);
    double axisLow() const { return _low; }
    double axisHigh() const { return _high; }
    /// The sample value at widget x, and back.
    double valueAt(int x) const;
    int xOf(double value) const;

    QSize sizeHint() const override { return {240, 90}; }
    QSize minimumSizeHint() const override { return {120, 60}; }

signals:
    /// The user dragged a line to a new window.
    void windowDragged(double minimum, double maximum);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Dragged
    {
        None,
        Minimum,
        Maximum
    };
    void dragTo(int x);

    QVector<double> _counts;
    cv::Mat _pixels; ///< what was counted, held so that a repeated call is known
    int _channel = -1;
    double _low = 0;
    double _high = 1;
    double _minimum = 0;
    double _maximum = 1;
    Dragged _dragged = Dragged::None;
};

} // namespace markora
