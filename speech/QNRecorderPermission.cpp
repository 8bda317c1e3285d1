/*
 * Asks for microphone access and, when it is refused, logs an event and shows an alert; a grant
 * needs no further step.
 */
#include "speech/QNRecorderPermission.h"

#include <memory>

#include "platform/sys/AudioSession.h"
#include "platform/sys/MainLoop.h"
#include "platform/ui/AlertView.h"
#include "app/QNLogManager.h"

void QNRecorderPermission::checkPermission() {
    auto& session = sys::AudioSession::shared();
    if (!session.canRequestRecordPermission()) return;
    // The answer comes on a thread of the system's choosing.
    session.requestRecordPermission([](bool granted) {
        if (granted) return;
        // Both the event and the alert wait for the main loop, so checkPermission() returns
        // without the answer.
        sys::post([] {
            QNLogManager::log(kRefusedEvent);
            auto alert = std::make_shared<ui::AlertView>(kAlertTitle, kAlertMessage, kAlertButton,
                                                         std::vector<std::string>{});
            alert->show();
        });
    });
}
