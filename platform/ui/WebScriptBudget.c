#include "platform/ui/WebScriptBudget.h"

#include <time.h>

long long sunfall_script_clock_nanos(void) {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int sunfall_duk_exec_timeout(void* udata) {
    const struct SunfallScriptBudget* budget = (const struct SunfallScriptBudget*)udata;
    return budget && budget->deadlineNanos > 0 && sunfall_script_clock_nanos() > budget->deadlineNanos;
}
