#pragma once
// A button drawn by style sheets: an icon and an optional caption in a
// centring grid, one sheet per state (normal, hover) and a drop shadow.
#include <QLabel>
#include <QPixmap>
#include <QString>

class GN_QLabel;
class QGraphicsDropShadowEffect;
class QGridLayout;

class MyButtonAlphaBack : public QLabel {
    Q_OBJECT
public:
    // mode 1: caption right of the icon; 2: caption below it; other: icon only.
    explicit MyButtonAlphaBack(QWidget* parent = nullptr, int mode = 0);

    void setImage(const QString& path);
    void setText(const QString& text);
    void setStateStyleSheets(const QString& hover, const QString& normal);
    void setTextStyleSheet(const QString& sheet);
    void setToolTipText(const QString& text);
    void setShadowOffset(int x, int y);
    void setShadowBlurRadius(qreal radius);
    void setSelected(bool on);
    bool isSelected() const { return selected; }
    void setIconPixmap(const QPixmap& picture);

    GN_QLabel* captionLabel() const { return caption; }
    QWidget* icon() const { return iconWidget; }
    QGraphicsDropShadowEffect* dropShadow() const { return shadow; }
    QString hoverStyleSheet() const { return hoverSheet; }
    QString normalStyleSheet() const { return normalSheet; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

    QGridLayout* grid;
    GN_QLabel* caption;
    QWidget* iconWidget;
    QPixmap iconPixmap;
    QGraphicsDropShadowEffect* shadow;
    int mode;
    QString hoverSheet;
    QString normalSheet;
    bool selected = false;
    bool pressed = false;
};
