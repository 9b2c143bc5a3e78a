/*
 * Registers the embedded pictures of the forms, once however often it is called.
 */
#include "app/earlier/forms/forms_art.h"

#include "app/ui/kit/art.h"

#include <QtGlobal>

#include <mutex>

// Must stay outside namespaces, because Q_INIT_RESOURCE cannot be used inside one.
static void registerFormsArt() { Q_INIT_RESOURCE(earlier_forms_art); }

namespace earlier {

void initFormsArt() {
    kit::initArt();
    static std::once_flag once;
    std::call_once(once, registerFormsArt);
}

}  // namespace earlier
