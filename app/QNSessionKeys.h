#pragma once
// Preference keys of the learner's account that the server access reads
// (the account service writes them).
inline constexpr const char* kQNUserIDKey = "userid";
inline constexpr const char* kQNSessionKey = "LEXO_SESS";
inline constexpr const char* kQNLoginKey = "LEXO_LOGIN";
// The app version whose resources the first-start set-up copied out of the
// bundle; the logout blanks it, so the next learner's loading imports the
// course into that learner's lesson database.
inline constexpr const char* kQNCopyVersionKey = "copyVersion";
