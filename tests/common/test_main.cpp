#include <gtest/gtest.h>

#include "private_machine.h"

#include <QApplication>
#include <cstdlib>
#include <cstring>

// Each test program is linked with the path of its own source folder.
extern "C" const char* const orlane_test_source_dir;
// Set for the programs whose tests bind fixed ports or count processes by
// name, so that they run beside the real program and beside each other.
extern "C" const int orlane_test_private_machine;

// Widgets need a QApplication; without a display the offscreen platform
// keeps test discovery and runs headless.
int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (orlane_test_private_machine && !listing) enterPrivateMachine();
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
