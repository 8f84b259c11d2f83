#pragma once
// A TIFF opened through libtiff with its complaints silenced: the callers only look at a file's
// layout or previews, and whoever decodes its pixels reports what is wrong with the file.
#include <QString>

#include <tiffio.h>

#include <memory>

namespace markora {

struct TiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

/// `mode` as TIFFOpen takes it ("rm", "rO", ...); null when libtiff cannot open the file.
TiffFile open_tiff_quietly(const QString& path, const char* mode);

} // namespace markora
