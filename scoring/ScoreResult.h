#pragma once

#include <string>
#include <vector>

// Messages an error result carries in "errmsg".
inline constexpr const char* kErrNoAlignResult = "no align result";
inline constexpr const char* kErrNoFeatureProvided = "no feature provided";
inline constexpr const char* kErrPredictFail = "predict fail";
inline constexpr const char* kErrSentNotCorrect = "sent not correct";
// The scoring's working files could not be written (a full disk, a file in
// the working folder's place): the recording was not scored at all.
inline constexpr const char* kErrWorkFilesNotWritten = "working files not written";
// The app's engine has no model folder that scores (its copy could not be
// made: a full disk): the recording was not scored at all.
inline constexpr const char* kErrNoModelFolder = "no model folder";

// The best score of a read-aloud answer: native-like.
inline constexpr int kTopScore = 5;

// One mispronounced word of a result.
struct PronunMistake {
  int type = 0;  // 1, or 2 when the word's summed error ratio is below 0.7
  std::string word;
  int pos = 0;        // index of the word among the reference words, from 0
  double weight = 0;  // summed error ratio; not part of the JSON

  PronunMistake(int type, std::string word, int pos, double weight);

  // The members without the surrounding braces: "type":1,"pos":2,"word":"tea"
  std::string toJson() const;
};

// What one scoring returns across the engine's boundary.
struct ScoreResult {
  int status = 0;  // 0 scored, 1 error
  std::string errmsg;
  int time = 0;  // milliseconds
  int type = 0;  // the request's provider type; not part of the JSON
  int score = 0;
  std::vector<PronunMistake> mistakes;

  // Graded: status 0.
  bool scored() const { return status == 0; }

  // A result that ran: status 0, no message, score 0, no mistakes.
  explicit ScoreResult(int type = 0);
  // An error result: status 1 with the message.
  ScoreResult(int type, std::string message);

  // {"status":S,"errmsg":"M","time":T,"data":{"score":N,"mistake":[{...},...]}}
  // with no blank anywhere.
  std::string toJson() const;
};
