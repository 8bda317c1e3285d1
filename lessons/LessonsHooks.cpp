/*
 * Keeps one shared set of hooks, which the app shell hands over and callers get back as a whole.
 */
#include "lessons/LessonsHooks.h"

#include "lessons/QNHomeAdSource.h"
#include "platform/sys/Hooks.h"

void installLessonsHooks(LessonsHooks hooks) { sys::InstalledHooks<LessonsHooks>::shared().install(std::move(hooks)); }

LessonsHooks lessonsHooks() { return sys::InstalledHooks<LessonsHooks>::shared().get(); }

std::vector<std::string> LessonsHooks::missing() const {
    // Each hook of the struct is listed by hand; a new one has to be added here too, or its
    // absence goes unreported.
    return sys::unsetHooks({SUNFALL_HOOK(countCards), SUNFALL_HOOK(ratingPromptView),
                            SUNFALL_HOOK(showRatingPrompt), SUNFALL_HOOK(openAct), SUNFALL_HOOK(fetchEntryPoints),
                            SUNFALL_HOOK(refreshMessageCount), SUNFALL_HOOK(shareLesson), SUNFALL_HOOK(reloadDictionary), SUNFALL_HOOK(homeAds),
                            SUNFALL_HOOK(achievementPopover), SUNFALL_HOOK(rankScreen)});
}
