/*
 * Reads the platform's clock on every call and keeps no state.
 */
#include "SocialContact/storage/BLSTimeUtils.h"

#include "platform/sys/Clock.h"

std::int64_t BLSTimeUtils::currentMil() { return sys::Clock::millisSince1970(); }
