#include "SocialContact/SCPublishGate.h"

SCPublishGateBlock& SCPublishGate() {
    static SCPublishGateBlock block;
    return block;
}
