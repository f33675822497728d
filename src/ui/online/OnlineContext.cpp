#include "online/OnlineContext.h"

#include "online/Connectivity.h"
#include "platform/DesktopLinks.h"
#include "platform/Workers.h"

OnlineContext::OnlineContext(OnlineState& state, Endpoints endpoints, std::function<void()> endProgram)
    : state(state),
      endpoints(std::move(endpoints)),
      endProgram(std::move(endProgram)),
      hasInternetConnection(HasInternetConnection),
      hasDialUpConnection(::hasDialUpConnection),
      openUrl([this](const std::string& url) { openLink(url, notify); }) {}

void postToContext(const std::weak_ptr<OnlineContext>& context, std::function<void(OnlineContext&)> fn) {
    postToUi([context, fn = std::move(fn)] {
        if (auto alive = context.lock()) fn(*alive);
    });
}
