#include "ui/common/Icons.h"

#include <QString>

// The resources live in a static library, whose linker drops the unreferenced registration
// object, so they are registered by hand before the first lookup. Q_INIT_RESOURCE must not be
// used inside a namespace.
static void EnsureResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(corvane);
        return true;
    }();
    (void)registered;
}

namespace {

QIcon ResourceIcon(const char* name) {
    EnsureResources();
    return QIcon(QStringLiteral(":/icons/") + QLatin1String(name) + QStringLiteral(".svg"));
}

} // namespace

QIcon AppIcon() {
    return ResourceIcon("corvane");
}

QIcon ActionIcon(TActionImage image) {
    static const char* const names[ActionImageCount] = {
        "new-project", "save",        "project-settings", "delete-project",
        "new-item",    "delete-item", "copy-item",        "upload",
        "import",      "export",      "check-feed",       "preview-feed"};
    if (image < 0 || image >= ActionImageCount)
        return QIcon();
    return ResourceIcon(names[image]);
}

QIcon TreeIcon(TTreeImage image) {
    static const char* const names[TreeImageCount] = {"project", "trash"};
    if (image < 0 || image >= TreeImageCount)
        return QIcon();
    return ResourceIcon(names[image]);
}
