#pragma once
// The pictures of the earlier forms and message widgets live in a resource
// of this library; each widget that loads one calls initFormsArt() first
// (it also registers the kit's pictures, which the form's frame uses).
namespace earlier {
void initFormsArt();
}
