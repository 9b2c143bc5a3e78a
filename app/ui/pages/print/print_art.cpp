/*
 * Registers the print pages' compiled-in pictures once per process, also when several threads ask,
 * after the kit's own.
 */
#include "print_art.h"

#include "app/ui/kit/art.h"

#include <QtGlobal>

#include <mutex>

// Kept outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void registerPrintArt() { Q_INIT_RESOURCE(print_art); }

namespace printpages {

void initPrintArt() {
    static std::once_flag once;
    std::call_once(once, [] {
        kit::initArt();
        registerPrintArt();
    });
}

}  // namespace printpages
