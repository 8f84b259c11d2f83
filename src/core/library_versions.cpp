/*
 * Builds a list of library names and version strings in a fixed order. A library with a run-time
 * version call is asked directly; the others give the macros or constants of their headers.
 * Numeric parts go through one small joiner and libtiff's banner through a parser, so both come
 * out as plain dotted text. The list is made anew on each call and nothing is kept between calls.
 */
#include "core/library_versions.h"

#include <QtGlobal>

#include <boost/version.hpp>
#include <exiv2/version.hpp>
#include <jconfig.h>
#include <libdeflate.h>
#include <nlohmann/json.hpp>
#include <opencv2/core/utility.hpp>
#include <png.h>
#include <simdjson.h>
#include <spdlog/version.h>
#include <tiffio.h>
#include <vips/vips.h>
#include <zlib.h>

namespace markora {

namespace {

QString dotted(int major, int minor, int patch)
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

/// libtiff's banner names the version after "Version ": "LIBTIFF, Version 4.5.0\n...".
QString tiffVersion()
{
    const QString banner = QString::fromLatin1(TIFFGetVersion());
    // Without the marker indexOf gives -1, and the banner's whole first line is used instead.
    const int at = banner.indexOf(QLatin1String("Version "));
    // The 8 skips "Version " itself: in "LIBTIFF, Version 4.5.0\n..." the marker is at 9, so the
    // text from 17 on, cut at the line break, is "4.5.0".
    return at < 0 ? banner.section(QLatin1Char('\n'), 0, 0)
                  : banner.mid(at + 8).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

QList<std::pair<QString, QString>> library_versions()
{
    const auto text = [](const char* version) { return QString::fromLatin1(version); };
    // TurboJPEG packs its version into one number, three decimal digits each for minor and patch:
    // 3000001 splits into 3, 0 and 1. Boost writes underscores, so "1_84" becomes "1.84".
    return {
        {QStringLiteral("Qt"), text(qVersion())},
        {QStringLiteral("OpenCV"), QString::fromStdString(cv::getVersionString())},
        {QStringLiteral("libvips"), text(vips_version_string())},
        {QStringLiteral("TurboJPEG"),
            dotted(LIBJPEG_TURBO_VERSION_NUMBER / 1000000, LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000,
                LIBJPEG_TURBO_VERSION_NUMBER % 1000)},
        {QStringLiteral("libpng"), text(png_get_libpng_ver(nullptr))},
        {QStringLiteral("libdeflate"), text(LIBDEFLATE_VERSION_STRING)},
        {QStringLiteral("zlib"), text(zlibVersion())},
        {QStringLiteral("libtiff"), tiffVersion()},
        {QStringLiteral("Exiv2"), QString::fromStdString(Exiv2::versionString())},
        {QStringLiteral("Boost"), text(BOOST_LIB_VERSION).replace(QLatin1Char('_'), QLatin1Char('.'))},
        {QStringLiteral("simdjson"),
            dotted(simdjson::SIMDJSON_VERSION_MAJOR, simdjson::SIMDJSON_VERSION_MINOR,
                simdjson::SIMDJSON_VERSION_REVISION)},
        {QStringLiteral("yaml-cpp"), text(MARKORA_YAML_CPP_VERSION)},
        {QStringLiteral("nlohmann/json"),
            dotted(NLOHMANN_JSON_VERSION_MAJOR, NLOHMANN_JSON_VERSION_MINOR, NLOHMANN_JSON_VERSION_PATCH)},
        {QStringLiteral("spdlog"), dotted(SPDLOG_VER_MAJOR, SPDLOG_VER_MINOR, SPDLOG_VER_PATCH)},
    };
}

} // namespace markora
