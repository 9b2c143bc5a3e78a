#pragma once
// The kit's pictures (":/images/...") live in a resource compiled into the
// kit library. A static library's resources register only when something
// asks for them: every kit widget that loads a picture calls initArt(), and a
// program that loads kit pictures by path before building any kit widget
// calls it once at start.
namespace kit {
void initArt();
}
