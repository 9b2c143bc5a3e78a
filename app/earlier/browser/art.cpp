/*
 * Registers the browser's images and then those of the controls, once per process however many
 * widgets ask.
 */
#include "app/earlier/browser/art.h"

#include "app/earlier/controls/art.h"

#include <QtGlobal>

#include <mutex>

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that must be global.
static void registerBrowserArt() { Q_INIT_RESOURCE(earlier_browser_art); }

namespace earlier::browser {

void initArt() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerBrowserArt();
        earlier::initArt();
    });
}

}  // namespace earlier::browser
