/*
 * Compiles the one shared copy of the enhancer that the header declares extern.
 */
#include "speech/AACRecorder/Audio/SpeechEnhancer/SpeechEnhancer.h"

template class SpeechEnhancer<NoiseEstimater_MMSE, SpectrumRestorer_MMSE>;
