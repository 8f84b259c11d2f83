#pragma once
// Whether files exist, answered from a listing of their folder read once: a folder of a
// million images asks after a million label files, and one question to the file system per
// name costs more than the walk that found the images. The last few folders asked about stay
// listed, which suits a walk that meets its files folder by folder.
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace markora {

class ListedNames
{
public:
    /// True when `path` names an entry of its folder as QFileInfo::exists would say: anything
    /// but a link that leads nowhere. A folder that cannot be listed is asked name by name.
    bool exists(const QString& path);

private:
    struct Folder
    {
        QString path;
        bool listed = false; ///< false: it could not be read, and each name is asked on its own
        std::vector<char> bytes; ///< every entry's name end to end
        /// Where each entry's name lies in `bytes`, in byte order of the names, and whether
        /// it is a link, which counts only where it leads somewhere.
        struct Name
        {
            uint32_t at;
            uint32_t length;
            bool link;
        };
        std::vector<Name> names;
        std::string_view name(const Name& n) const { return {bytes.data() + n.at, n.length}; }
    };
    /// The folder `path`, listed now unless among the last ones.
    const Folder& folder(QStringView path);
    /// Puts the bytes of the file name `name` in `_name`.
    void encodeName(QStringView name);

    std::vector<Folder> _recent; ///< most recently asked first
    std::string _name; ///< the name asked about, encoded
};

} // namespace markora
