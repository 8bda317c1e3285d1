/*
 * Reads the calling thread's processor clock and answers the interpreter's question whether its
 * deadline has passed; once passed, the yes is kept until the struct is reset.
 */
#include "platform/ui/WebScriptBudget.h"

#include <time.h>

long long sunfall_script_clock_nanos(void) {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

int sunfall_duk_exec_timeout(void* udata) {
    struct SunfallScriptBudget* budget = (struct SunfallScriptBudget*)udata;
    if (!budget || budget->deadlineNanos <= 0) return 0;
    if (!budget->expired && sunfall_script_clock_nanos() > budget->deadlineNanos) budget->expired = 1;
    return budget->expired;
}
