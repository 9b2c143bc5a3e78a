// The checked path of a peer's text and opening beneath a folder without
// following links.

#include "platform/safepath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using safepath::CheckedPath;

// Parsing works on the text alone and touches no disk: it decodes, splits at both kinds of slash,
// drops empty and "." parts and lets ".." take back the part before it.
TEST(SafePath, OneParseOfAPeersText) {
    const std::string longName(256, 'n');
    struct Case {
        std::string text;
        bool ok;
        bool absolute;
        std::vector<std::string> components;
    };
    // In the second case "." goes and ".." cancels "x", which leaves D:, in and y; without a
    // leading slash it is not absolute. "/a/.." ends at the root with no components, while "/.."
    // climbs above it and is refused. A component may have 255 bytes but not 256. The text with a
    // zero byte is given its length, as the literal would otherwise end at that byte.
    const std::vector<Case> cases = {
        {"/a/b", true, true, {"a", "b"}},
        {"D:\\in\\.\\x\\..\\y", true, false, {"D:", "in", "y"}},
        {"//a///b/", true, true, {"a", "b"}},
        {"/a/..", true, true, {}},
        {"/..", false, false, {}},
        {"a/../../b", false, false, {}},
        {"/a/" + longName, false, false, {}},
        {"/a/" + std::string(255, 'n'), true, true, {"a", std::string(255, 'n')}},
        {std::string(3072, 'a'), false, false, {}},
        {std::string("/a\0b", 4), false, false, {}},
        // GBK "文件" and a character whose second byte is a backslash ("\x95\x5c").
        {"/\xce\xc4\xbc\xfe", true, true, {"\xe6\x96\x87\xe4\xbb\xb6"}},
        {"/x\x95\x5cy", true, true, {"x\xe6\x98\x9ey"}},
        {"/\xff\xff", false, false, {}},  // not GBK
    };
    for (const Case& c : cases) {
        // Cut to 40 characters, since one of the texts is 3072 long.
        SCOPED_TRACE(c.text.substr(0, 40));
        CheckedPath p;
        ASSERT_EQ(CheckedPath::parse(c.text, CheckedPath::Encoding::Gbk, p), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(p.absolute(), c.absolute);
        EXPECT_EQ(p.components(), c.components);
    }
    // below() compares whole components, not characters: "/s/A" is a prefix of the text "/s/AB/c"
    // but not a folder above it. A relative path is not below an absolute one even when the names
    // agree.
    CheckedPath base, path;
    std::vector<std::string> rest;
    ASSERT_TRUE(CheckedPath::parse("/s/A", CheckedPath::Encoding::Gbk, base));
    ASSERT_TRUE(CheckedPath::parse("/s/A/b/c", CheckedPath::Encoding::Gbk, path));
    EXPECT_TRUE(path.below(base, &rest));
    EXPECT_EQ(rest, (std::vector<std::string>{"b", "c"}));
    ASSERT_TRUE(CheckedPath::parse("/s/AB/c", CheckedPath::Encoding::Gbk, path));
    EXPECT_FALSE(path.below(base));
    ASSERT_TRUE(CheckedPath::parse("s/A/c", CheckedPath::Encoding::Gbk, path));
    EXPECT_FALSE(path.below(base));
}

TEST(SafePath, OpeningBeneathNeverFollowsALink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    // Two folders side by side, with links in the share that lead to the outside one: "out" points
    // to the folder and "sub/s" to the file in it.
    for (const char* d : {"/share", "/share/sub", "/outside"}) ASSERT_EQ(::mkdir((root + d).c_str(), 0700), 0);
    ASSERT_EQ(::close(::open((root + "/outside/secret").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(::close(::open((root + "/share/sub/f").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(::symlink((root + "/outside").c_str(), (root + "/share/out").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/outside/secret").c_str(), (root + "/share/sub/s").c_str()), 0);

    const safepath::Fd share(safepath::openChosenFolder(root + "/share"));
    ASSERT_TRUE(share);
    struct Case {
        std::vector<std::string> components;
        bool opens;
    };
    // The targets of the links and of the ".." case do exist, so those refusals come from the way
    // taken and not from a missing file. Only the last case fails because nothing is there.
    const std::vector<Case> cases = {
        {{"sub", "f"}, true},
        {{"out", "secret"}, false},  // a link on the way
        {{"sub", "s"}, false},       // the entry itself is a link
        {{"..", "outside", "secret"}, false},
        {{"sub", "missing"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components.front() + "/" + c.components.back());
        // The walk starts at the descriptor of the share, and the Fd closes what was opened at the
        // end of each turn.
        const safepath::Fd fd(safepath::openBeneath(share.get(), c.components, O_RDONLY));
        EXPECT_EQ(fd.valid(), c.opens);
    }
    // A link is refused as the folder to open too, though it leads to a real folder.
    EXPECT_FALSE(safepath::Fd(safepath::openFolderBeneath(share.get(), {"out"})));
    const safepath::Fd sub(safepath::openFolderBeneath(share.get(), {"sub"}));
    ASSERT_TRUE(sub);
    // locationOf() gives the path behind a descriptor, which is compared with the share's own
    // location because the temp folder's name may itself run through a link.
    EXPECT_EQ(safepath::locationOf(sub.get()), safepath::locationOf(share.get()) + "/sub");

    // A resolved path opens from "/" only while no link lies on it.
    EXPECT_TRUE(safepath::Fd(safepath::openResolved(safepath::locationOf(sub.get()) + "/f", O_RDONLY)));
    EXPECT_FALSE(safepath::Fd(safepath::openResolved(safepath::locationOf(share.get()) + "/out/secret", O_RDONLY)));
    // A path that does not start at "/" is refused, so the working folder plays no part.
    EXPECT_FALSE(safepath::Fd(safepath::openResolved("relative/path", O_RDONLY)));
}

}  // namespace
