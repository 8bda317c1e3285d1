/*
 * Averages how well each aligned phone ranks within its class into five scores. A phone ranked at
 * or past the class size over the divisor is returned to walkWords as bad and scored by that rank.
 * A better one is scored against its confusable phones instead, if it has a list and lasts over 4
 * frames. load must run before score, which needs its confusions and name prefix.
 */
#include "scoring/RankScorer.h"

#include "scoring/EngineLog.h"
#include "scoring/ScoreConsts.h"
#include "scoring/TextUtils.h"

double rankScore(int rank, int classSize, const std::string& phone) {
  if (rank > classSize) return 0.2;
  double k = ScoreConsts::getInstance().isVowel(phone) ? 0.8 : 0.5;
  if (phone == "z") k /= 2;
  const double r = rank, n = classSize;
  // A larger k sags the curve further below a straight line: rank 10 of 19 gives a vowel about
  // 0.51, against 0.62 with k at 0.
  return 0.2 + 0.8 * (1 - (r - 1) / n) / (1 + (r - 1) * k / n);
}

int confusionRank(const std::vector<std::string>& confusable,
                  const std::array<float, kPhoneCount>& scores, int rank) {
  int result = 1;
  for (const std::string& q : confusable) {
    const int k = ScoreConsts::getInstance().phoneIndexOf(q);
    if (k < 0) continue;
    int j = 1;
    for (float s : scores)
      if (s > scores[k]) ++j;
    // With 3 confusable phones and rank 4, one in place 2 counts and one in place 6 does not.
    if (j <= static_cast<int>(confusable.size()) && j < rank) ++result;
  }
  return result;
}

int rankClassSize(const std::string& phone) {
  int n = ScoreConsts::getInstance().isVowel(phone) ? kVowelCount : kConsonantCount;
  // In double arithmetic the product rounds to exactly 32, so the cast does not cut it to 31.
  if (phone == "s") n = static_cast<int>(n * 1.3333333333333333);
  return n;
}

void RankScorer::load() {
  loadConfusions();
  name_ = "rank";
}

void RankScorer::loadConfusions() {
  const bool read = readModelLines(kConfusionPath, [&](std::string& line) {
    if (trimmed(line).empty()) return;
    const auto fields = splitByChar(line, '\t');
    if (fields.size() < 2) return;
    std::vector<std::string> names;
    for (size_t i = 1; i < fields.size(); ++i) {
      std::string name = trimmed(fields[i]);
      if (const size_t comma = name.find(','); comma != std::string::npos) name.resize(comma);
      names.push_back(name);
    }
    // A later line for the same phone replaces the earlier list.
    confusions_[trimmed(fields[0])] = std::move(names);
  });
  if (!read) return;
  engineLog() << " confusionMap size : " << confusions_.size() << "\n\n";
}

std::vector<ScoreInfo> RankScorer::score(const std::vector<FAInfo>& segments, WordErrorMap& errors,
                                         int divisor) const {
  int i = 0, n = 0;
  double RS = 0, A = 0, P = 0, Q = 0, K = 0;
  walkWords(segments, errors, divisor, [&](const FAInfo& seg) {
    const std::string& p = seg.phone;
    const int r = seg.rank;
    const int N = rankClassSize(p);
    const double m = rankScore(r, N, p);
    const int T = N / divisor;
    bool bad = false;
    if (r < T) {
      if (seg.word.empty()) return false;
      const auto entry = confusions_.find(p);
      if (entry != confusions_.end() && seg.end - seg.start > 4.0) {
        const auto& L = entry->second;
        const int r2 = confusionRank(L, seg.phoneScores, r);
        // The list plus the phone itself form the class, so r2 never exceeds its size.
        RS += rankScore(r2, static_cast<int>(L.size()) + 1, p);
        ++i;
      }
    } else {
      bad = true;
      RS += m;
      ++i;
    }
    ++n;
    P += static_cast<double>(N + 1 - r) / N;
    Q += 1.0 / r;
    K += r;
    A += m;
    return bad;
  });
  // A phone counted in i is also counted in n and K, so this test guards every division below.
  if (i == 0) {
    return {{name_ + ".rscore", 0}, {name_ + ".rsall", 0}, {name_ + ".pos", 0},
            {name_ + ".posinv", 0}, {name_ + ".posinvharm", 0}};
  }
  return {{name_ + ".rscore", RS / i}, {name_ + ".rsall", A / n}, {name_ + ".pos", P / n},
          {name_ + ".posinv", Q / n}, {name_ + ".posinvharm", n / K}};
}
