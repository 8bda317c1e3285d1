/*
 * Recognises an unsaved answer by comparing its notice with one fixed value.
 */
#include "speech/QNSpeechResult.h"

#include "speech/QNAnswerNotice.h"

bool QNSpeechResult::notSaved() const { return notice == QNAnswerNotice::kNotSaved; }
