// The kit's pictures on dense screens. At 200 % the tab captions and picture
// buttons were drawn at 100 % and stretched, soft next to the sharp text:
// every picture now has a twice-as-large version, loaded where the screen's
// ratio asks for it and shown at the same logical size.

#include "app/ui/kit/art.h"
#include "app/ui/kit/art_pixmap.h"
#include "app/ui/kit/my_button.h"
#include "kit_util.h"

#include <QDirIterator>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

TEST(KitArt, EveryPictureHasATwiceAsLargeVersion) {
    kit::initArt();
    int pictures = 0;
    QDirIterator it(QStringLiteral(":/images"), {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("@2x.png")))
            continue;
        SCOPED_TRACE(path.toStdString());
        ++pictures;
        const QImage normal(path);
        const QImage large(path.left(path.size() - 4) + QStringLiteral("@2x.png"));
        ASSERT_FALSE(large.isNull());
        EXPECT_EQ(large.size(), normal.size() * 2);
    }
    EXPECT_GT(pictures, 20);
}

TEST(KitArt, LargePictureLoadsOnlyForADenseScreenAndKeepsTheLogicalSize) {
    kit::initArt();
    const QString close = QStringLiteral(":/images/OL/common/btn_window_close.png");
    const QPixmap normal = kit::artPixmap(close, 1.0);
    const QPixmap dense = kit::artPixmap(close, 2.0);
    ASSERT_FALSE(normal.isNull());
    EXPECT_EQ(normal.devicePixelRatio(), 1.0);
    EXPECT_EQ(dense.devicePixelRatio(), 2.0);
    EXPECT_EQ(kit::logicalSize(dense), normal.size());
    EXPECT_EQ(dense.size(), normal.size() * 2);
    // A picture without a large version loads as it is.
    const QPixmap gif = kit::artPixmap(QStringLiteral(":/images/control_common/waiting_1.gif"), 2.0);
    EXPECT_FALSE(gif.isNull());
    EXPECT_EQ(gif.devicePixelRatio(), 1.0);
}

TEST(KitArt, ButtonCutsADenseStripIntoLogicalSlices) {
    // Two states of 30 x 25 logical pixels, drawn at ratio 2.
    QPixmap strip = kittest::colourStrip(2, 60, 50);
    strip.setDevicePixelRatio(2.0);
    My_button button(2);
    button.setStatePixmap(strip);
    EXPECT_EQ(button.size(), QSize(30, 25));
    button.setState(2);
    const QPixmap shown = button.pixmap(Qt::ReturnByValue);
    EXPECT_EQ(shown.devicePixelRatio(), 2.0);
    EXPECT_EQ(shown.size(), QSize(60, 50));
    EXPECT_EQ(kittest::shownSlice(&button, 2), 2);

    // The badge lands in the button's corner, not a quarter of it.
    button.setBadgeCount(3, false);
    const QImage badged = button.pixmap(Qt::ReturnByValue).toImage();
    EXPECT_NE(badged.pixelColor(42, 32), kittest::sliceColour(2));  // the disc's middle
}

}  // namespace
