// libFuzzer target: any bytes as a VOC annotation (Annotations/a.xml), imported into a label file.
#include "dataset/exchange.h"
#include "fuzz_folder.h"

namespace {

fuzz::Folder folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    folder.init(argc, argv, QStringLiteral("voc/JPEGImages/a.png"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    folder.write(QStringLiteral("voc/Annotations/a.xml"), reinterpret_cast<const char*>(data), size);
    try {
        markora::import_voc(folder.path(QStringLiteral("voc")), folder.out());
    } catch (const std::exception&) {
        // Refusals are expected; only crashes, hangs and leaks count.
    }
    return 0;
}
