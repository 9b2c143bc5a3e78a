/*
 * Checks three helpers: a background image that cannot be loaded must change nothing on the
 * widget, a random number must stay in its range, and web pages must go through a replaceable URL
 * opener. The opener outlives the call that sets it, so the test that replaces it also clears it
 * again.
 */
#include "app/core/processutil.h"
#include "app/core/widgetutil.h"
#include "platform/opener.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <vector>

namespace {

using WidgetUtilTest = TempHomeTest;

TEST_F(WidgetUtilTest, BackgroundImageFailureLeavesThePaletteAlone) {
    QWidget w;
    setWidgetBackgroundColor(&w, 10, 20, 30, 0);
    const QPalette before = w.palette();
    EXPECT_FALSE(setWidgetBackgroundImage(&w, home.path() + "/missing.png", 0, true));
    EXPECT_EQ(w.palette(), before);
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(10, 20, 30));

    const QString png = home.path() + "/bg.png";
    QImage img(37, 21, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png));
    EXPECT_TRUE(setWidgetBackgroundImage(&w, png, 1, true));
    EXPECT_EQ(w.size(), QSize(37, 21));
    EXPECT_EQ(w.palette().brush(QPalette::Base).style(), Qt::TexturePattern);
}

TEST(ProcessUtil, RandomInRangeStaysInItsBounds) {
    // The upper bound is excluded: 15 may come out, 150 may not.
    for (int i = 0; i < 200; ++i) {
        const int v = randomInRange(15, 150);
        EXPECT_GE(v, 15);
        EXPECT_LT(v, 150);
    }
    EXPECT_EQ(randomInRange(5, 5), 5);  // an empty range must not divide by zero
    EXPECT_EQ(randomInRange(7, 3), 7);
}

TEST(ProcessUtil, WebPagesGoThroughTheOpener) {
    std::vector<QUrl> opened;
    platform::setUrlOpener([&opened](const QUrl& u) {
        opened.push_back(u);
        return true;
    });
    EXPECT_TRUE(openWebPage("http://127.0.0.1/help?a=1&b=中"));
    EXPECT_TRUE(openWebPageUrl(QUrl("https://127.0.0.1/x")));
    // The lambda holds a reference to the local vector, so it must be uninstalled before the test
    // returns.
    platform::setUrlOpener({});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].query(QUrl::FullyDecoded), "a=1&b=中");
    EXPECT_EQ(opened[1].scheme(), "https");
}

}  // namespace
