#pragma once
// Pictures for the screen they are shown on. Every PNG of the art is built
// twice (art/art.cmake): at its own size and as <name>@2x.png at twice that.
// Where the screens' device pixel ratio is above 1 the larger one is loaded
// and marked with ratio 2, so it covers the same logical size with twice
// the detail instead of being stretched. A picture without a larger version
// (one that is not ours) loads as it is.
#include <QPixmap>
#include <QString>

namespace kit {

// The picture at path, for a screen of the given device pixel ratio.
QPixmap artPixmap(const QString& path, qreal screenRatio);
// The same for the application's screens (their largest ratio).
QPixmap artPixmap(const QString& path);
// A picture's size in logical pixels.
QSize logicalSize(const QPixmap& picture);

}  // namespace kit
