/*
 * Checks that a TempHome points HOME at a new folder without files while it lives, then restores
 * the old value and removes the folder; a second test checks the environment the tests run in.
 */
#include "temp_home.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>

TEST(TempHome, GivesAFreshPrivateHomeAndRestoresTheOldOne) {
    const QByteArray before = qgetenv("HOME");
    // Declared outside the block so the path can still be checked after home is destroyed.
    QString inside;
    {
        TempHome home;
        inside = home.path();
        EXPECT_EQ(qgetenv("HOME"), inside.toUtf8());
        EXPECT_NE(inside.toUtf8(), before);
        EXPECT_TRUE(QDir(inside).isEmpty(QDir::Files | QDir::NoDotAndDotDot));
        EXPECT_EQ(QDir::homePath(), inside);
        EXPECT_TRUE(QFileInfo(qgetenv("XDG_RUNTIME_DIR")).isDir());
    }
    EXPECT_EQ(qgetenv("HOME"), before);
    EXPECT_FALSE(QFileInfo::exists(inside));
}

TEST(Harness, TestsKnowWhereTheBuildAndTheirSourcesAre) {
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArray("offscreen"));
    EXPECT_TRUE(QFileInfo(qgetenv("ORLANE_TEST_BIN")).isDir()) << qgetenv("ORLANE_TEST_BIN").constData();
    EXPECT_TRUE(QFileInfo(qgetenv("ORLANE_TEST_SRC") + "/temp_home_test.cpp").isFile())
        << qgetenv("ORLANE_TEST_SRC").constData();
}
