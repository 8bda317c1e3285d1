#pragma once
// Values shared by the speech front end and its two scoring engines.

// How an answer is scored: 0 read a sentence after the model, 1 make a
// sentence or answer a question, 2 pronounce a word. Other values score
// nothing.
using QNQuestionType = unsigned long;
inline constexpr QNQuestionType kQNQuestionTypeFeedback = 0;
inline constexpr QNQuestionType kQNQuestionTypeMKST = 1;
inline constexpr QNQuestionType kQNQuestionTypePronunFeedback = 2;
