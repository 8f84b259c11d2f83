#pragma once
// Label files that several test programs build the same way.
#include <QByteArray>
#include <QString>

namespace markora::test {

/// A 40x30 label file of 300 one-pixel cars, each its own instance (more than a palette holds);
/// the last one lies at (39, 29).
inline QByteArray manyOnePixelCars(const QString& imagePath)
{
    QByteArray shapes;
    for (int i = 0; i < 300; ++i) {
        const int x = i % 40, y = 20 + i / 40;
        shapes
            += QStringLiteral("%1{\"label\": \"car\", \"points\": [[%2, %3], [%2, %3]], \"shape_type\": \"rectangle\"}")
                   .arg(i ? "," : "")
                   .arg(x)
                   .arg(y)
                   .toUtf8();
    }
    return "{\"shapes\": [" + shapes + "], \"imagePath\": \"" + imagePath.toUtf8()
        + "\", \"imageData\": null, \"imageHeight\": 30, \"imageWidth\": 40}";
}

} // namespace markora::test
