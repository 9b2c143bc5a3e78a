#pragma once

#include <functional>

class QUrl;

namespace platform {

// Opens a document or web address with the desktop's default handler.
// Tests replace the handler to record calls instead.
using UrlOpener = std::function<bool(const QUrl&)>;

bool openUrl(const QUrl& url);
void setUrlOpener(UrlOpener opener);  // an empty function restores the desktop's

}  // namespace platform
