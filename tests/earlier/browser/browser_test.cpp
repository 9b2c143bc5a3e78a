// The earlier file browser on a real folder, its opener, the about page's
// fade on the kit's clock, and the read-only table.

#include "app/earlier/browser/about_page.h"
#include "app/earlier/browser/file_browser.h"

#include "app/ui/kit/seams.h"
#include "platform/opener.h"
#include "temp_home.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>

namespace {

// Each test starts with a root holding one folder and one file, and with the url opener replaced
// by a recorder, so a file that is opened adds its address to opened and does not reach the
// desktop.
class EarlierFileBrowser : public TempHomeTest {
protected:
    void SetUp() override {
        root = QDir::homePath() + QStringLiteral("/shared");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/文件夹")));
        QFile f(root + QStringLiteral("/报告.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The lambda holds this, so TearDown has to take it out again before the fixture is
        // destroyed.
        platform::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override { platform::setUrlOpener(nullptr); }
    // The index of a name under root, once the model has listed root.
    QModelIndex indexOf(rbrowse& b, const QString& name) {
        QModelIndex index;
        // QFileSystemModel lists folders in the background, so an index asked for at once may come
        // too early. The wait ends when root has 2 rows, the folder and the file made in SetUp;
        // another entry there would need this number changed too. If the wait runs out, the last
        // index is returned as it is.
        testutil::waitUntil([&] {
            index = b.model()->index(root + '/' + name);
            return index.isValid() && b.model()->rowCount(b.model()->index(root)) == 2;
        });
        return index;
    }
    QString root;
    QList<QUrl> opened;
};

TEST_F(EarlierFileBrowser, ShowsAFolderAndOpensFilesThroughTheDesktop) {
    rbrowse b;
    // Before a path is shown the tree hides column 0 and the list shows column 1; showPath turns
    // both round.
    EXPECT_TRUE(b.tree()->isColumnHidden(0));
    EXPECT_EQ(b.list()->modelColumn(), 1);
    ASSERT_TRUE(b.showPath(root, QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_FALSE(b.tree()->isColumnHidden(0));
    EXPECT_EQ(b.list()->modelColumn(), 0);
    EXPECT_EQ(b.list()->rootIndex(), b.model()->index(root));

    const QModelIndex file = indexOf(b, QStringLiteral("报告.txt"));
    ASSERT_TRUE(file.isValid());
    b.tree()->setCurrentIndex(file);
    EXPECT_FALSE(b.isCurrentDir());
    b.openIt();
    // Asserted, not just expected, because the next line reads opened[0].
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(root + QStringLiteral("/报告.txt")));

    // A folder opens in the panes, not on the desktop.
    const QModelIndex folder = indexOf(b, QStringLiteral("文件夹"));
    b.tree()->setCurrentIndex(folder);
    EXPECT_TRUE(b.isCurrentDir());
    b.openIt();
    // Still 1, the entry left by the file above: the folder added nothing.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(b.list()->rootIndex(), folder);
    EXPECT_EQ(b.currentFilePath(), root + QStringLiteral("/文件夹"));

    // A folder chosen only in the lower pane roots it at the upper pane's.
    b.tree()->setCurrentIndex(file);
    b.list()->setCurrentIndex(folder);
    b.openIt();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(b.list()->rootIndex(), file);
}

TEST_F(EarlierFileBrowser, TheMenuOffersDownloadAndOpen) {
    rbrowse b;
    QSignalSpy download(&b, &rbrowse::rdownloadIt);
    // The menu belongs to the caller. Declared after b, it is deleted before the browser whose
    // actions it holds.
    std::unique_ptr<QMenu> menu(b.buildMenu());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&download"));
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("&open"));
    EXPECT_EQ(actions[1]->statusTip(), QStringLiteral("Open directorys or files"));
    EXPECT_FALSE(actions[0]->icon().isNull());
    actions[0]->trigger();
    EXPECT_EQ(download.size(), 1);
    b.showAsIcons();
    EXPECT_EQ(b.list()->viewMode(), QListView::IconMode);
    EXPECT_EQ(b.list()->gridSize(), QSize(100, 50));
    b.showAsList();
    EXPECT_EQ(b.list()->gridSize(), QSize(100, 16));
    EXPECT_EQ(SelectButton().size(), QSize(114, 18));
}

// The four parts are the digits from the hundred thousands down to the hundreds. For 1234567 these
// are 2, 3, 4 and 5: the leading million is dropped and so are the last two digits. 99 has nothing
// above the tens, so all four parts are 0.
TEST(EarlierAboutPage, VersionDigits) {
    struct Case {
        int number;
        const char* text;
    } cases[] = {{305100, "V3.0.5.1"}, {1234567, "V2.3.4.5"}, {99, "V0.0.0.0"}};
    for (const Case& c : cases) EXPECT_EQ(DV_About::versionText(c.number), QString::fromLatin1(c.text));
}

TEST(EarlierAboutPage, FadesOutAndClosesAfterEightSeconds) {
    kit::ManualClock clock;
    // The manual clock goes in before the page is built, so that the page's timer runs on it and
    // time moves only through advance.
    kit::setClock(&clock);
    {
        DV_About page;
        page.show();
        EXPECT_EQ(page.size(), QSize(464, 310));
        EXPECT_DOUBLE_EQ(page.windowOpacity(), 1.0);
        ASSERT_EQ(page.textLabels().size(), 8);
        EXPECT_EQ(page.textLabels()[0]->geometry(), QRect(37, 206, 150, 25));
        EXPECT_EQ(page.textLabels()[1]->geometry(), QRect(38, 205, 150, 25));
        EXPECT_TRUE(page.textLabels()[3]->text().contains(QStringLiteral("V3.0.5.1")));
        clock.advance(4000);
        // 4000 of 8000 ms are gone, so the opacity is about one half; the tolerance leaves room
        // for a fade that moves in steps.
        EXPECT_NEAR(page.windowOpacity(), 0.5, 0.02);
        EXPECT_TRUE(page.isVisible());
        clock.advance(3990);
        EXPECT_TRUE(page.isVisible());
        // 4000 + 3990 leaves the page open at 7990 ms; these last 10 ms reach 8000 and close it.
        clock.advance(10);
        EXPECT_FALSE(page.isVisible());
        EXPECT_EQ(clock.activeTimers(), 0);
    }
    // A page that goes while it fades takes its timer with it.
    auto* early = new DV_About;
    clock.advance(100);
    delete early;
    // Runs past the whole fade: a timer left behind would fire here on the deleted page.
    clock.advance(8000);
    // The clock is a local, so it is taken out before it goes out of scope.
    kit::setClock(nullptr);
}

TEST(EarlierReadOnlyTable, KeepsItsRoot) {
    TR_QTableView table;
    QStandardItemModel model(2, 2);
    table.setModel(&model);
    // The index is a valid one of the model, so the invalid root checked next shows that the table
    // ignored the call.
    table.setRootIndex(model.index(0, 0));
    EXPECT_FALSE(table.rootIndex().isValid());
    EXPECT_EQ(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(table.showGrid());
    EXPECT_EQ(table.focusPolicy(), Qt::NoFocus);
}

}  // namespace
