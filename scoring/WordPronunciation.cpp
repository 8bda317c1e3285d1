/*
 * Takes over a look-up's word and pronunciations, then rewrites the phone texts in place.
 */
#include "scoring/WordPronunciation.h"

#include "scoring/TextUtils.h"

WordPronunciation::WordPronunciation(std::string w, std::vector<std::string> prons)
    : word(std::move(w)), pronunciations(std::move(prons)) {
  for (std::string& p : pronunciations) replaceAll(p, "ua", "uh er");
}
