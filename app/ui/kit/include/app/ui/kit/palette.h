#pragma once
// The kit's colours for what code paints rather than the art (the same
// palette as app/ui/kit/art/README.md). A row's ground tells its state at a
// glance: a selected row stays clearly apart from the row under the mouse.

#include <QColor>

namespace kit {

inline QColor rowGround() { return QColor(0xFD, 0xFD, 0xFD); }          // paper
inline QColor rowHoveredGround() { return QColor(0xF0, 0xF5, 0xFE); }   // half the wash
inline QColor rowSelectedGround() { return QColor(0xC4, 0xE6, 0xF7); }  // the accent at 30 %

}  // namespace kit
