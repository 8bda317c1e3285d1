#pragma once
// Completes a mail address being typed with the domains of a short list of
// its own. The typed part of a domain matches whatever its case and accents
// ("HAL" and "hál" both match "halvern.com").
#include <string>
#include <vector>

class EmailFilter {
public:
    // Its domains, in the order the completions come.
    static const std::vector<std::string>& domains();
    // The completed addresses for the text: none for an empty text or one
    // with a second "@"; otherwise the name before the "@" (the whole text
    // when there is none), "@" and each domain that begins with what follows
    // the "@".
    static std::vector<std::string> filterEmails(const std::string& text);
};
