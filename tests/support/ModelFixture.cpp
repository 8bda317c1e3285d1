/*
 * Generates the text of a speech model set from a phone table and simple arithmetic, then writes
 * it out as two files. Slot numbers tie the text together: shared states are written in slot
 * order, and each model works out the same slot from its phone and state to name the one it uses.
 */
#include "tests/support/ModelFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hmm/HModel.h"

namespace modelfixture {

const std::vector<std::string>& PhoneNames() {
  static const std::vector<std::string> names(std::begin(kStatePhones), std::end(kStatePhones));
  return names;
}

int PhoneIndex(const std::string& phone) {
  const auto& names = PhoneNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == phone) return static_cast<int>(i);
  return -1;
}

std::string StateMacroName(int slot) {
  char buf[64];
  return StateMacroNameOf(slot, buf, sizeof(buf));
}

std::vector<float> PhoneStateMean(int phone, int state) {
  std::vector<float> mean(kVecSize, 0.0f);
  // Phone 4 has code 5, binary 000101, so its first six values are 5, -5, 5, -5, -5, -5. The codes
  // of 44 phones end at 44 and fit in six bits.
  int code = phone + 1;
  for (int d = 0; d < 6; ++d) {
    float v = ((code >> d) & 1) ? 5.0f : -5.0f;
    mean[d] = v;
    mean[d + 6] = v;
  }
  mean[12] = 4.0f * static_cast<float>(state - 3);
  return mean;
}

namespace {

void PutValues(std::ostringstream& out, const std::vector<float>& v) {
  for (float x : v) out << ' ' << x;
  out << '\n';
}

void PutStateBody(std::ostringstream& out, int phone, int state, int mixtures) {
  std::vector<float> var(kVecSize, 1.0f);
  // A single component needs no count or weight line, since the format takes one component of
  // weight 1 by default.
  if (mixtures > 1) out << "<NUMMIXES> " << mixtures << '\n';
  for (int m = 1; m <= mixtures; ++m) {
    if (mixtures > 1) out << "<MIXTURE> " << m << ' ' << 1.0 / mixtures << '\n';
    std::vector<float> mean = PhoneStateMean(phone, state);
    // Component 1 adds nothing, so it matches PhoneStateMean exactly.
    mean[13] += 0.5f * static_cast<float>(m - 1);
    out << "<MEAN> " << kVecSize << '\n';
    PutValues(out, mean);
    out << "<VARIANCE> " << kVecSize << '\n';
    PutValues(out, var);
  }
}

}  // namespace

std::string ModelDefinitionText(const ModelSetOptions& options) {
  std::ostringstream out;
  out << "~o\n<STREAMINFO> 1 " << kVecSize << "\n<VECSIZE> " << kVecSize << "<NULLD><MFCC_E_D_A><DIAGC>\n";
  out << "~t \"trans5\"\n<TRANSP> " << kNumStates << '\n'
      << " 0.0 1.0 0.0 0.0 0.0\n"
      << " 0.0 0.6 0.4 0.0 0.0\n"
      << " 0.0 0.0 0.6 0.4 0.0\n"
      << " 0.0 0.0 0.0 0.6 0.4\n"
      << " 0.0 0.0 0.0 0.0 0.0\n";
  const int slots = 3 * static_cast<int>(PhoneNames().size());
  // Slot 7 is phone 2, state 3, and the model loop below gets back to it as 3 * 2 + 3 - 2. The
  // shared states come before the models because the format needs a macro defined before it is
  // used.
  for (int k = 0; k < slots; ++k) {
    std::string name = StateMacroName(k);
    if (name == options.omitStateMacro) continue;
    out << "~s \"" << name << "\"\n";
    PutStateBody(out, k / 3, 2 + k % 3, options.mixtures);
  }
  for (int p = 0; p < static_cast<int>(PhoneNames().size()); ++p) {
    out << "~h \"" << PhoneNames()[p] << "\"\n<BEGINHMM>\n<NUMSTATES> " << kNumStates << '\n';
    for (int s = 2; s <= 4; ++s) {
      std::string name = StateMacroName(3 * p + s - 2);
      out << "<STATE> " << s << '\n';
      // A reference to the omitted macro would have no definition, so the same body is written in
      // place.
      if (name == options.omitStateMacro)
        PutStateBody(out, p, s, options.mixtures);  // the model stays complete
      else
        out << "~s \"" << name << "\"\n";
    }
    out << "~t \"trans5\"\n<ENDHMM>\n";
  }
  return out.str();
}

std::string ModelListText() {
  std::string text;
  for (const auto& p : PhoneNames()) text += p + "\n";
  return text;
}

bool WriteModelSet(const std::string& folder, const ModelSetOptions& options) {
  std::error_code ec;
  // The error code is not tested: if the folder is missing, the files fail to open and the result
  // is false.
  std::filesystem::create_directories(folder, ec);
  auto write = [&](const char* name, const std::string& text) {
    // Binary mode keeps the line ends the same on every platform.
    std::ofstream f(std::filesystem::path(folder) / name, std::ios::binary);
    f << text;
    return static_cast<bool>(f);
  };
  return write("hmmdefs", ModelDefinitionText(options)) && write("hmmlist", ModelListText());
}

}  // namespace modelfixture
