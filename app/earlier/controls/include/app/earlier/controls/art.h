#pragma once
// The earlier controls' pictures (":/images/..."), a resource compiled into
// their library. Every control that loads one calls initArt() first; so does
// a program that loads them by path before it builds any control.
namespace earlier {
void initArt();
}
