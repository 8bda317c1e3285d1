/*
 * Completes a half-typed mail address by splitting it at the first "@" and keeping the domains
 * that begin with the rest. Both sides of the comparison are folded the same way, but the rows are
 * built from the name as typed and the domain as listed.
 */
#include "app/EmailFilter.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "app/MailDomains.h"

namespace {

// The text case-folded, decomposed and without its combining marks, so
// that "É", "é" and "e" compare equal.
icu::UnicodeString foldedForMatching(const std::string& utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    text.foldCase();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // If ICU fails, matching still ignores case but no longer accents.
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // A character outside the basic plane takes two UTF-16 units, so the step varies.
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    }
    return bare;
}

}  // namespace

const std::vector<std::string>& EmailFilter::domains() {
    using namespace maildomains;
    // Allocated once and deliberately not destroyed, so the reference stays valid even during
    // program exit.
    static const auto& list = *new std::vector<std::string>{kHalvern, kHalvernNet, kHalvernCn, kOtherCom, kOtherNet};
    return list;
}

std::vector<std::string> EmailFilter::filterEmails(const std::string& text) {
    std::vector<std::string> rows;
    if (text.empty()) return rows;
    const size_t at = text.find('@');
    const std::string name = text.substr(0, at);
    const std::string typed = at == std::string::npos ? std::string() : text.substr(at + 1);
    if (typed.find('@') != std::string::npos) return rows;
    // Nothing typed gives an empty prefix, which every domain starts with: "ann" and "ann@" both
    // list them all.
    const icu::UnicodeString prefix = foldedForMatching(typed);
    for (const auto& domain : domains())
        if (foldedForMatching(domain).startsWith(prefix)) rows.push_back(name + "@" + domain);
    return rows;
}
