#pragma once
// What the label-file reader shares with the rest of LabelFile: the check of the stored image size.
#include "core/json.h"

#include <QByteArray>
#include <QSize>

#include <optional>

namespace markora::detail {

struct SizeCheck
{
    std::optional<int> height;
    std::optional<int> width;
};

/// Compares the stored size with the actual image and logs each mismatch; throws
/// LabelFileError on data that is no image. `corrected`, when given, receives the actual size
/// for each stored value that is not null. Returns the actual size.
QSize checkSize(const QByteArray& imageBytes, const Json& storedHeight, const Json& storedWidth, SizeCheck* corrected);
/// The same comparison with an actual size found otherwise (read from the image's header).
void compareSize(const QSize& actual, const Json& storedHeight, const Json& storedWidth, SizeCheck* corrected);

} // namespace markora::detail
