#pragma once
// Preference keys of the learner's account that the server access reads
// (the account service writes them).
inline constexpr const char* kQNUserIDKey = "userid";
inline constexpr const char* kQNSessionKey = "LEXO_SESS";
inline constexpr const char* kQNLoginKey = "LEXO_LOGIN";
