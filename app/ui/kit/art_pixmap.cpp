/*
 * Loads a picture in the density that suits the screen and turns its pixel size back into layout
 * units.
 */
#include "app/ui/kit/art_pixmap.h"

#include <QGuiApplication>

namespace kit {

QPixmap artPixmap(const QString& path, qreal screenRatio) {
    if (screenRatio > 1.0) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        if (dot > 0) {
            QPixmap large;
            if (large.load(path.left(dot) + QLatin1String("@2x") + path.mid(dot))) {
                // The ratio describes the file, so it is 2 even on a screen of ratio 1.5.
                large.setDevicePixelRatio(2.0);
                return large;
            }
        }
    }
    return QPixmap(path);
}

QPixmap artPixmap(const QString& path) {
    return artPixmap(path, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

// 36 pixels at ratio 2 give 18.
QSize logicalSize(const QPixmap& picture) {
    const qreal ratio = picture.devicePixelRatio();
    return QSize(qRound(picture.width() / ratio), qRound(picture.height() / ratio));
}

}  // namespace kit
