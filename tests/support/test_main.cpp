// One QApplication per test binary, on Qt's offscreen platform unless a display is asked for.
#include "core/file_names.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    markora::keep_file_names_byte_exact(); // as the programs do
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
