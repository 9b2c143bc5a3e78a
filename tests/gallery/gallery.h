#pragma once
// The screenshot gallery: each scene builds one widget (a sheet of controls
// in their states, or a whole window); the gallery shows it, lets it settle
// and saves a picture of it. Later windows add their own scenes with
// GALLERY_SCENE in a source file linked into orlane_gallery.
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace gallery {

struct Scene {
    QString name;
    std::function<QWidget*()> build;
};

std::vector<Scene>& scenes();

struct Register {
    Register(const char* name, std::function<QWidget*()> build) { scenes().push_back({name, std::move(build)}); }
};

}  // namespace gallery

#define GALLERY_CAT2(a, b) a##b
#define GALLERY_CAT(a, b) GALLERY_CAT2(a, b)
// GALLERY_SCENE("name") { ...; return widget; }
#define GALLERY_SCENE(name)                                                                        \
    static QWidget* GALLERY_CAT(gallery_scene_, __LINE__)();                                       \
    static gallery::Register GALLERY_CAT(gallery_register_, __LINE__)(name,                        \
                                                                      GALLERY_CAT(gallery_scene_, __LINE__)); \
    static QWidget* GALLERY_CAT(gallery_scene_, __LINE__)()
