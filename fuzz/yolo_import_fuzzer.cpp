// libFuzzer target: any bytes as a YOLO dataset's data.yaml and label file, imported into label
// files. The input up to its first NUL byte is data.yaml, the rest labels/a.txt.
#include "dataset/exchange.h"
#include "fuzz_folder.h"

#include <cstring>

namespace {

fuzz::Folder folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    folder.init(argc, argv, QStringLiteral("yolo/images/a.png"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(bytes, 0, size);
    const std::size_t yaml = nul ? static_cast<const char*>(nul) - bytes : size;
    folder.write(QStringLiteral("yolo/data.yaml"), bytes, yaml);
    folder.write(
        QStringLiteral("yolo/labels/a.txt"), bytes + std::min(size, yaml + 1), size - std::min(size, yaml + 1));
    try {
        markora::import_yolo(folder.path(QStringLiteral("yolo")), folder.out());
    } catch (const std::exception&) {
        // Refusals are expected; only crashes, hangs and leaks count.
    }
    return 0;
}
