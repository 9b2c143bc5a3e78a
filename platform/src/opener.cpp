/*
 * Opens URLs through a replaceable handler, or through the desktop's own service when none is set.
 */
#include "platform/opener.h"

#include <QDesktopServices>
#include <QUrl>

#include <mutex>

namespace platform {

namespace {
std::mutex& openerMutex() {
    static std::mutex m;
    return m;
}
UrlOpener& currentOpener() {
    static UrlOpener opener;
    return opener;
}
}  // namespace

bool openUrl(const QUrl& url) {
    // Copied under the lock but called outside it, so a handler may itself call setUrlOpener
    // without deadlock.
    UrlOpener opener;
    {
        std::lock_guard<std::mutex> lock(openerMutex());
        opener = currentOpener();
    }
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(UrlOpener opener) {
    std::lock_guard<std::mutex> lock(openerMutex());
    currentOpener() = std::move(opener);
}

}  // namespace platform
