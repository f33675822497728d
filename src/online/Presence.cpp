#include "online/Presence.h"

void StartPresence(const Endpoints& /*endpoints*/, AppState& /*state*/) {
    // The donor-list fetch and the online report are started here once the
    // site's requests exist; until then the start contacts no server.
}
