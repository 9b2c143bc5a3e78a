#pragma once
// The pictures of the earlier file table, its rows and tabs live in a
// resource of this library; each widget that loads one calls
// initTablesArt() first (it also registers the controls' and the kit's
// pictures, which the rows and the menu strip use).
namespace earlier {
void initTablesArt();
}
