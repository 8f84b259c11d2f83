#pragma once
// The libraries the program is built on, each with the version it reports, for the About box
// and for bug reports.
#include <QList>
#include <QString>

#include <utility>

namespace markora {

/// Each library's name and version: the version the loaded library reports where it can tell
/// (Qt, OpenCV, libvips, libpng, zlib, libtiff, Exiv2), else the version of the headers built
/// against.
QList<std::pair<QString, QString>> library_versions();

} // namespace markora
