/*
 * Records each request, even without an opener, and posts the answer to the main loop instead of
 * calling back directly.
 */
#include "widget/ExtensionContext.h"

#include "platform/sys/MainLoop.h"

void ExtensionContext::openURL(const std::string& url, std::function<void(bool)> completion) {
    openedURLs.push_back(url);
    const bool opened = opener ? opener(url) : false;
    if (completion) sys::MainLoop::shared().post([completion = std::move(completion), opened] { completion(opened); });
}
