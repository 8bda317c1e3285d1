/*
 * Passes both questions to the shared Reachability object and keeps no state.
 */
#include "kit/QNUtils.h"

#include "platform/sys/Reachability.h"

bool QNUtils::connected() { return sys::Reachability::shared().connected(); }

bool QNUtils::WIFIConnected() { return sys::Reachability::shared().wifi(); }
