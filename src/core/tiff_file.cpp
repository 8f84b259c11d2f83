/*
 * Opens a TIFF with message handlers bound to that one handle, so libtiff's process-wide handlers
 * stay as they are.
 */
#include "core/tiff_file.h"

#include <QFile>

namespace markora {

namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list)
{
    // A non-zero return stops libtiff from passing the message on to the global handler.
    return 1;
}

} // namespace

TiffFile open_tiff_quietly(const QString& path, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
    TiffFile tiff(TIFFOpenExt(QFile::encodeName(path).constData(), mode, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

} // namespace markora
