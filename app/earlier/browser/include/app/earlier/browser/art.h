#pragma once
// The browser group's pictures (":/images/..."), compiled into its library,
// with the earlier controls' and the kit's. Widgets that load one call
// initArt() first.
namespace earlier::browser {
void initArt();
}
