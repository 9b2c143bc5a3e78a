/*
 * Registers the controls' compiled-in pictures, then the kit's, once per process even if several
 * threads call together.
 */
#include "app/earlier/controls/art.h"

#include "app/ui/kit/art.h"

#include <QtGlobal>

#include <mutex>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void registerControlsArt() { Q_INIT_RESOURCE(earlier_controls_art); }

namespace earlier {

void initArt() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerControlsArt();
        kit::initArt();
    });
}

}  // namespace earlier
