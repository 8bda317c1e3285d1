#pragma once
// Uploads a recording to the object storage: asks the token service for a
// bucket, an object name and an upload token, sends the file with the
// storage client and answers with the object's public address.
#include <string>

#include "SocialContact/SCUploadCompletion.h"

class SCAudioUploader {
public:
    // complete runs once: on a background thread when the token request
    // fails, on the main queue with the storage upload's outcome.
    static void uploadAudio(const std::string& filePath, SCUploadCompletion complete);
    // The public address of an object.
    static std::string publicURL(const std::string& bucket, const std::string& object);
};
