/*
 * Checks that texts are stored encrypted under a key file kept in the given folder, and that the
 * private temp folder is closed to other users. protectText() makes the key on first use, and
 * unprotectText() opens a value only with that same key. Refusals must leave the caller's output
 * as it was and must not create or replace a key. The tests run in the temporary home of
 * TempHomeTest, where the fallback temp folder also lies.
 */
#include "platform/dataprotect.h"
#include "platform/privatetemp.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ProtectTest = TempHomeTest;

// lstat reports on a link itself, not on its target. The mask keeps the set-id and sticky bits
// too, so a stray one would fail the comparison.
mode_t modeOf(const QString& path) {
    struct stat st;
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

TEST_F(ProtectTest, ProtectedTextsRoundTripAndHideTheClearText) {
    const QString folder = home.path() + "/Orlane";
    const QString texts[] = {"abc", "", "p@ss 密码 'q\" ;--", QString(500, QChar('x'))};
    for (const QString& t : texts) {
        const QString p = platform::protectText(t, folder);
        ASSERT_TRUE(platform::isProtectedText(p));
        // Every string contains the empty one, so this check would fail for "" whatever the
        // protected form looks like.
        if (!t.isEmpty()) {
            EXPECT_FALSE(p.contains(t));
        }
        EXPECT_NE(p, platform::protectText(t, folder)) << "nonce must be fresh";
        QString back;
        ASSERT_TRUE(platform::unprotectText(p, folder, &back));
        EXPECT_EQ(back, t);
    }
    const QString key = folder + "/protect.key";
    EXPECT_EQ(QFileInfo(key).size(), 32);
    EXPECT_EQ(modeOf(key), 0600u);
}

TEST_F(ProtectTest, AlteredValuesAndForeignKeysAreRefused) {
    const QString folder = home.path() + "/Orlane";
    const QString p = platform::protectText("secret", folder);
    QString out = "unchanged";

    QString flipped = p;
    const int i = int(strlen(platform::kProtectedMarker)) + 20;  // inside the cipher text
    // An "A" becomes "B" and anything else becomes "A", so the character changes whatever it was.
    flipped[i] = flipped[i] == QChar('A') ? QChar('B') : QChar('A');
    EXPECT_FALSE(platform::unprotectText(flipped, folder, &out));
    EXPECT_FALSE(platform::unprotectText(p.left(p.size() - 8), folder, &out));
    EXPECT_FALSE(platform::unprotectText("secret", folder, &out));
    EXPECT_FALSE(platform::unprotectText(QString(platform::kProtectedMarker), folder, &out));

    // Another user's (another folder's) key does not open it.
    EXPECT_FALSE(platform::protectText("x", home.path() + "/other").isEmpty());
    // "/other" has a key of its own by now, made by the call above, while "/nokey" has none. Both
    // must refuse, and the failed read must not make a key in the second.
    EXPECT_FALSE(platform::unprotectText(p, home.path() + "/other", &out));
    EXPECT_FALSE(platform::unprotectText(p, home.path() + "/nokey", &out));
    EXPECT_FALSE(QFile::exists(home.path() + "/nokey/protect.key"));
    EXPECT_EQ(out, "unchanged");

    // A damaged key file is never replaced: what it protects stays lost, but
    // nothing is stored in clear either.
    QFile key(folder + "/protect.key");
    // Leaves five bytes where 32 belong.
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("short");
    key.close();
    // An empty result is the sign of failure here; a protected empty text is still marked as
    // protected.
    EXPECT_TRUE(platform::protectText("secret", folder).isEmpty());
    EXPECT_FALSE(platform::unprotectText(p, folder, &out));
}

TEST_F(ProtectTest, PrivateTempFolderIsOursAndClosedToOthers) {
    QTemporaryDir tmp;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    const QString shared = tmp.path() + "/Orlane-" + QString::number(::geteuid());

    const QString dir = platform::privateTempDir();
    EXPECT_EQ(dir, shared + "/");
    EXPECT_EQ(modeOf(shared), 0700u);
    EXPECT_TRUE(QFileInfo(shared).isDir() && !QFileInfo(shared).isSymLink());

    ::chmod(QFile::encodeName(shared).constData(), 0777);
    // The folder was just opened to everyone; asking for it again must give the same path with the
    // mode put back to 0700.
    EXPECT_EQ(platform::privateTempDir(), shared + "/");
    EXPECT_EQ(modeOf(shared), 0700u);

    // A link planted under the name is not followed.
    ASSERT_TRUE(QDir(shared).removeRecursively());
    ASSERT_TRUE(QFile::link(tmp.path(), shared));
    // With a link in the way the folder under the home is used instead, again with mode 0700.
    const QString fallback = platform::privateTempDir();
    EXPECT_EQ(fallback, home.path() + "/Orlane/tmp/");
    EXPECT_EQ(modeOf(home.path() + "/Orlane/tmp"), 0700u);

    // A null value means the variable was not set at all, which differs from being set to an empty
    // text.
    if (oldTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTmp);
}

}  // namespace
