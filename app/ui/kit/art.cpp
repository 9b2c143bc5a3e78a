/*
 * Registers the built-in kit_art resources once per process, however many widgets or threads ask
 * for them.
 */
#include "app/ui/kit/art.h"

#include <QtGlobal>

#include <mutex>

// Stays outside the namespace because Q_INIT_RESOURCE can't be used inside one.
static void registerKitArt() { Q_INIT_RESOURCE(kit_art); }

namespace kit {

void initArt() {
    static std::once_flag once;
    std::call_once(once, registerKitArt);
}

}  // namespace kit
