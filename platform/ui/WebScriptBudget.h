#pragma once
// The time budget of a page's script. The script engine is built with its
// executor's time-out check on (cmake/Deps.cmake); every few hundred
// thousand instructions it asks sunfall_duk_exec_timeout with the heap's
// user data, which starts with this struct. Past the deadline the engine
// throws a RangeError that no catch in the script can keep: the error
// comes back at each catch until the script has been left.
//
// The engine's own long operations ask too (Deps.cmake puts the question
// into its source): the regular expression matcher every 65536 steps, and
// an allocation that fails before it collects garbage to try again, which
// past the deadline fails at once and brings the executor's check to the
// next instruction. The heap's allocator (WebScript.cpp) fails every
// allocation past the deadline, so operations that build values (joining
// an array, copying a string) end there.
#ifdef __cplusplus
extern "C" {
#endif

struct SunfallScriptBudget {
    // On sunfall_script_clock_nanos(); 0: no deadline.
    long long deadlineNanos;
    // Set once a question finds the deadline passed; it stays until the
    // next deadline is set.
    int expired;
};

// The processor time of the calling thread, nanoseconds: what a script
// spends, whatever clock the app runs on, and not cut short while a busy
// machine keeps the thread waiting.
long long sunfall_script_clock_nanos(void);
// Whether the budget (the heap's user data) is spent.
int sunfall_duk_exec_timeout(void* udata);

#ifdef __cplusplus
}
#endif
