// Text and glyphs of the kit keep 4.5:1 against their ground. The close
// cross was grey on the blue heads of four windows (1.4:1), the sign-out
// pop-up white on the accent it opened over, and a selected table row had
// to stand apart from the hovered one.

#include "app/ui/kit/art.h"
#include "app/ui/kit/palette.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(KitPalette, InksKeepTheirContrastOnEveryGroundTheyAreUsedOn) {
    struct Case {
        const char* name;
        QColor ink;
        QColor ground;
    };
    const QColor paper = kit::rowGround();
    const QColor wash(0xE6, 0xEF, 0xFE);
    const Case cases[] = {
        {"text on a row", kit::textInk(), paper},
        {"text on a hovered row", kit::textInk(), kit::rowHoveredGround()},
        {"text on a selected row", kit::textInk(), kit::rowSelectedGround()},
        {"quiet text on a row", kit::quietInk(), paper},
        {"quiet text on a hovered row", kit::quietInk(), kit::rowHoveredGround()},
        {"quiet text on a selected row", kit::quietInk(), kit::rowSelectedGround()},
        {"quiet glyph on the wash", kit::quietInk(), wash},
        {"head glyph on the accent", kit::headInk(), kit::accent()},
        {"head glyph on paper", kit::headInk(), paper},
        {"white on the alert", Qt::white, kit::alert()},
    };
    for (const Case& c : cases)
        EXPECT_GE(contrast(c.ink, c.ground), 4.5) << c.name;
}

TEST(KitPalette, SelectedRowStandsApartFromTheHoveredOne) {
    EXPECT_GE(contrast(kit::rowSelectedGround(), kit::rowHoveredGround()), 1.15);
    EXPECT_GE(contrast(kit::rowHoveredGround(), kit::rowGround()), 1.03);
}

// The strongest contrast between any pixel of a picture's slice, laid on the
// ground, and that ground: the ink of its glyph or text.
double glyphContrast(const QImage& strip, int slice, int sliceWidth, const QColor& ground) {
    QImage laid(sliceWidth, strip.height(), QImage::Format_ARGB32);
    laid.fill(ground);
    {
        QPainter p(&laid);
        p.drawImage(0, 0, strip, slice * sliceWidth, 0, sliceWidth, strip.height());
    }
    double best = 1.0;
    for (int y = 0; y < laid.height(); ++y)
        for (int x = 0; x < laid.width(); ++x)
            best = std::max(best, contrast(laid.pixelColor(x, y), ground));
    return best;
}

TEST(KitPalette, CloseCrossAndSignOutReadOnTheirGround) {
    kit::initArt();
    const QImage close(QStringLiteral(":/images/OL/common/btn_window_close.png"));
    ASSERT_FALSE(close.isNull());
    // The heads it sits on: the accent, the darker corner of the search and
    // login heads, and the paper of the kit's dialogs.
    for (const QColor& head : {kit::accent(), QColor(0x30, 0xA0, 0xD3), kit::rowGround()})
        EXPECT_GE(glyphContrast(close, 0, 30, head), 4.5) << head.name().toStdString();
    // Hovered: the white cross on its alert plate.
    EXPECT_GE(contrast(Qt::white, close.pixelColor(30 + 4, 4)), 4.5);

    // The sign-out pop-up opens over the accent head; it brings its own ground.
    const QImage logout(QStringLiteral(":/images/control_common/btn_system_logout.png"));
    ASSERT_FALSE(logout.isNull());
    const QColor ground = logout.pixelColor(3, 3);
    EXPECT_GE(contrast(ground, kit::accent()), 2.0) << "stands apart from the head";
    EXPECT_GE(glyphContrast(logout, 0, logout.width(), ground), 4.5);
}

}  // namespace
