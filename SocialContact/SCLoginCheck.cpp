#include "SocialContact/SCLoginCheck.h"

SCLoginCheck& SCLoginCheckBlock() {
    static SCLoginCheck block;
    return block;
}
