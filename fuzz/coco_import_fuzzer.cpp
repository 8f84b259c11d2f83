// libFuzzer target: any bytes as a COCO annotations file, imported into label files.
#include "dataset/exchange.h"
#include "fuzz_folder.h"

namespace {

fuzz::Folder folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    folder.init(argc, argv, QStringLiteral("coco/images/a.png"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    folder.write(QStringLiteral("coco/annotations.json"), reinterpret_cast<const char*>(data), size);
    try {
        markora::import_coco(folder.path(QStringLiteral("coco/annotations.json")), folder.out());
    } catch (const std::exception&) {
        // A refused file is the expected outcome for most inputs; only crashes, hangs and leaks count.
    }
    return 0;
}
