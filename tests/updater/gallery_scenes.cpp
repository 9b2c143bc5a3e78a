// The updater's progress window in the screenshot gallery, at the values
// where the bar changes shape: empty, the left end only, all three pieces,
// half and full.
#include "tests/gallery/gallery.h"
#include "updater/progress_window.h"

namespace {

QWidget* progressAt(int percent) {
    auto* w = new Down_loading_show;
    w->setPercent(percent);
    return w;
}

}  // namespace

GALLERY_SCENE("updater_progress_0") { return progressAt(0); }
GALLERY_SCENE("updater_progress_1") { return progressAt(1); }
GALLERY_SCENE("updater_progress_2") { return progressAt(2); }
GALLERY_SCENE("updater_progress_57") { return progressAt(57); }
GALLERY_SCENE("updater_progress_100") { return progressAt(100); }
