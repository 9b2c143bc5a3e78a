#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Each test program is linked with the path of its own source folder.
extern "C" const char* const orlane_test_source_dir;

// Widgets need a QApplication; without a display the offscreen platform
// keeps test discovery and runs headless.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    setenv("ORLANE_TEST_BIN", QCoreApplication::applicationDirPath().toUtf8().constData(), 0);
    setenv("ORLANE_TEST_SRC", orlane_test_source_dir, 0);
    return RUN_ALL_TESTS();
}

// Qt and libudt keep process-lifetime allocations that LeakSanitizer would
// report at exit, also while ctest lists the tests at build time.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
