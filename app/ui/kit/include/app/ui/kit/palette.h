#pragma once
// The kit's colours for what code paints rather than the art (the same
// palette as app/ui/kit/art/README.md). A row's ground tells its state at a
// glance: a selected row stays clearly apart from the row under the mouse.
// Every ink keeps 4.5:1 against the grounds it is drawn on
// (tests/kit/palette_test.cpp).

#include <QColor>

namespace kit {

inline QColor rowGround() { return QColor(0xFD, 0xFD, 0xFD); }          // paper
inline QColor rowHoveredGround() { return QColor(0xF0, 0xF5, 0xFE); }   // half the wash
inline QColor rowSelectedGround() { return QColor(0xC4, 0xE6, 0xF7); }  // the accent at 30 %

inline QColor textInk() { return QColor(0x44, 0x44, 0x44); }
inline QColor quietInk() { return QColor(0x5F, 0x5F, 0x5F); }  // secondary text and quiet glyphs
inline QColor headInk() { return QColor(0x12, 0x28, 0x38); }   // glyphs on the accent heads
inline QColor accent() { return QColor(0x36, 0xB2, 0xE6); }
inline QColor alert() { return QColor(0xC8, 0x37, 0x2D); }     // under white glyphs

}  // namespace kit
