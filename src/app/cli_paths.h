#pragma once
// Paths given on the markora-dataset command line, shared by all its subcommands.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <vector>

namespace markora {

/// A path given on the command line, byte for byte (names that are not UTF-8 included).
inline QString path_arg(const std::string& arg)
{
    return QFile::decodeName(QByteArray::fromStdString(arg));
}

} // namespace markora
