#include "online/OnlineSkin.h"

// Resources of a static library are registered by hand.
static void registerOnlineResources() { Q_INIT_RESOURCE(online); }

namespace onlineskin {

QString resourcePath(const QString& name) {
    static const bool registered = (registerOnlineResources(), true);
    (void)registered;
    return QStringLiteral(":/online/") + name;
}

QImage resourcePicture(const QString& name) { return QImage(resourcePath(name)); }

}  // namespace onlineskin
