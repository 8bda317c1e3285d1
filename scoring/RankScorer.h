#pragma once
// Judges every aligned phone by its rank among the phones of its class
// (vowels, or the rest) and, for well-ranked phones, by how many of its
// easily confused phones scored above it.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "scoring/ScorerBase.h"

// 1.0 at rank 1, falling towards 0.2 at rank n; 0.2 past n.
double rankScore(int rank, int classSize, const std::string& phone);
// 1 + the confusable phones that rank above the segment's own phone among
// all 44 and within the list's length.
int confusionRank(const std::vector<std::string>& confusable,
                  const std::array<float, kPhoneCount>& scores, int rank);
// 19 for vowels, 24 for the rest, 32 for "s".
int rankClassSize(const std::string& phone);

class RankScorer : public ScorerBase {
 public:
  void load() override;
  // rank.rscore, rank.rsall, rank.pos, rank.posinv, rank.posinvharm.
  std::vector<ScoreInfo> score(const std::vector<FAInfo>& segments, WordErrorMap& errors,
                               int divisor) const override;
  const std::map<std::string, std::vector<std::string>>& confusions() const { return confusions_; }

 private:
  void loadConfusions();
  std::map<std::string, std::vector<std::string>> confusions_;
};
