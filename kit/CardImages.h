#pragma once
// What the listening cards share: the speaker button's picture and the
// question's font.

inline constexpr const char* kCardSpeakerImage = "voice_pic";
inline constexpr const char* kCardQuestionFont = "HelveticaNeue-Light";
