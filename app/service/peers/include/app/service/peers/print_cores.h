#pragma once
// The page image of a received job, cut or scaled to the owner's custom
// paper before it is printed. Only the print cores and their tests include
// this.

#include <QImage>
#include <QString>

class ImageHandler : public QImage {
public:
    ImageHandler() = default;
    ~ImageHandler() = default;
    // Keeps the image's width and cuts its height to the aspect ratio of a
    // custom paper of widthMm x heightMm (saved unchanged without one).
    bool cropToPaper(int widthMm, int heightMm, const QString& target) const;
    // Scales the image as if it were an A4 page's width onto the custom
    // paper, then keeps the paper's part from the top-left corner (saved
    // unchanged without a custom paper). A result whose sides are not
    // between 1 and kMaxSide pixels is refused: false, nothing written.
    bool scaleToPaper(int widthMm, int heightMm, const QString& target) const;
    static constexpr int kMaxSide = 1 << 15;
};
