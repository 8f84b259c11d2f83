#pragma once
// Label images written as palette PNGs coloured by the label colour map.
#include <QString>

#include <opencv2/core.hpp>

namespace markora {

/// Writes the integer label image `lbl` (2-D, values −1 to 254; −1 is stored as 255) as a palette
/// PNG, atomically. ".png" is appended unless the name's last extension is exactly ".png".
/// Returns the file name written. Values out of range throw std::invalid_argument; a failed write
/// throws std::runtime_error.
QString lblsave(const QString& filename, const cv::Mat& lbl);

} // namespace markora
