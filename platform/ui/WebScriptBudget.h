#pragma once
// The time budget of a page's script. The script engine is built with its
// executor's time-out check on (cmake/Deps.cmake); every few hundred
// thousand instructions it asks sunfall_duk_exec_timeout with the heap's
// user data, which starts with this struct. Past the deadline the engine
// throws a RangeError that no catch in the script can keep: the error
// comes back at each catch until the script has been left.
#ifdef __cplusplus
extern "C" {
#endif

struct SunfallScriptBudget {
    // On sunfall_script_clock_nanos(); 0: no deadline.
    long long deadlineNanos;
};

// The processor time of the calling thread, nanoseconds: what a script
// spends, whatever clock the app runs on, and not cut short while a busy
// machine keeps the thread waiting.
long long sunfall_script_clock_nanos(void);
int sunfall_duk_exec_timeout(void* udata);

#ifdef __cplusplus
}
#endif
