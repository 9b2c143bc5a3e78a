/*
 * Registers the login pictures with Qt's resource system once, however often initArt() is called.
 */
#include "login_art.h"

#include <QtGlobal>

#include <mutex>

// Kept at global scope because Q_INIT_RESOURCE cannot be used inside a namespace.
static void registerLoginArt() { Q_INIT_RESOURCE(login_art); }

namespace loginui {

void initArt() {
    static std::once_flag once;
    std::call_once(once, registerLoginArt);
}

}  // namespace loginui
