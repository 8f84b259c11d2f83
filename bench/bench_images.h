#pragma once
// Test pictures for the benchmarks: smooth content with grain, encoded about as a camera would.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

namespace markora::bench {

/// A `width` x `height` JPEG (quality 90) with colour bands `bands` pixels wide: across, down, diagonal.
struct Bands
{
    int x, y, diagonal;
};
inline QByteArray cameraLikeJpeg(int width, int height, Bands bands, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = static_cast<int>(rng.bounded(24u));
            line[x] = qRgb(
                (x / bands.x + grain) & 255, (y / bands.y + grain) & 255, ((x + y) / bands.diagonal + grain) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace markora::bench
