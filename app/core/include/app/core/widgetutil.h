#pragma once

class QBoxLayout;
class QGridLayout;
class QPixmap;
class QString;
class QWidget;

// Role selector of the background functions: 0 Window, 1 Base, 2 Dark; any
// other value sets no colour.
bool bringWindowToFront(QWidget* widget);
bool setWidgetBackgroundColor(QWidget* widget, int red, int green, int blue, int role);
bool setWidgetBackgroundRgba(QWidget* widget, int red, int green, int blue, int alpha, int role);
bool setWidgetBackgroundImage(QWidget* widget, const QString& imagePath, int role, bool fitToImage);
bool setWidgetBackgroundPixmap(QWidget* widget, const QPixmap& pixmap);
bool zeroGridLayoutMargins(QGridLayout* layout);
bool zeroBoxLayoutMargins(QBoxLayout* layout);
void setRoundedMask(QWidget* widget, int radius);
