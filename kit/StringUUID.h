#pragma once
#include <string>

// A new random UUID in the same text form as nonce().
std::string stringWithUUID();
