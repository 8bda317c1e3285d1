/*
 * Validates a neural net's text file in full, then builds it with the FANN library's structures
 * and runs it. load calls check, which reads the file and hands the text to checkLayers; build
 * gets the text only if that finds no fault. The checks return a reason on failure and nullopt on
 * success. checkLayers walks the lines with one moving cursor, so its field lookups must stay in
 * file order, and later checks rest on sizes proved by earlier ones.
 */
#include "scoring/FannNet.h"

#include <floatfann.h>

#include <cerrno>
#include <charconv>
#include <map>
#include <sstream>

#include "scoring/FannTextReader.h"
#include "scoring/TextUtils.h"

namespace {

constexpr std::uintmax_t kMaxNetFileBytes = 64u << 20;
constexpr unsigned kMaxLayers = 64;
constexpr unsigned kMaxLayerSize = 100000;
// Bounds the sum over all layers. The two limits above allow at most 64 x 100000 = 6400000, so the
// unsigned total can't wrap before it is compared with this.
constexpr unsigned kMaxNeurons = 1000000;
constexpr unsigned kActivationFunctions = 18;  // the library's activation kinds
constexpr unsigned kMaxCascadeFunctions = 64;

// The header fields the library reads, in the order it reads them, up to
// the cascade lists.
constexpr const char* kPlainFields[] = {
    "num_layers", "learning_rate", "connection_rate", "network_type", "learning_momentum",
    "training_algorithm", "train_error_function", "train_stop_function", "cascade_output_change_fraction",
    "quickprop_decay", "quickprop_mu", "rprop_increase_factor", "rprop_decrease_factor", "rprop_delta_min",
    "rprop_delta_max", "rprop_delta_zero", "cascade_output_stagnation_epochs",
    "cascade_candidate_change_fraction", "cascade_candidate_stagnation_epochs", "cascade_max_out_epochs",
    "cascade_min_out_epochs", "cascade_max_cand_epochs", "cascade_min_cand_epochs",
    "cascade_num_candidate_groups", "bit_fail_limit", "cascade_candidate_limit", "cascade_weight_multiplier"};

// The lines and a cursor into them. field returns views into these strings, so the lines must not
// change once lookups begin.
struct NetLines {
  std::vector<std::string> lines;
  size_t next = 1;  // after the format line
};

// The value of the next line when it is "key=value".
std::optional<std::string_view> field(NetLines& in, std::string_view key) {
  if (in.next >= in.lines.size()) return std::nullopt;
  std::string_view line = in.lines[in.next];
  // The '=' has to follow the key directly, so asking for "cascade_activation_functions" does not
  // accept its "_count" line. The length test comes first and makes line[key.size()] valid.
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=') return std::nullopt;
  // Moves on only after a match, so a failed lookup leaves the line for another key.
  ++in.next;
  return line.substr(key.size() + 1);
}

std::string_view skipSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// Reads a number from the front and removes it from the view: "12 7" gives 12 and leaves " 7". A
// minus sign or a value too large fails.
bool readUnsigned(std::string_view& s, unsigned long long& v) {
  s = skipSpaces(s);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

// std::from_chars ignores the locale, so the decimal point is a dot everywhere. It also accepts
// "inf" and "nan", which isWhole and the range tests have to turn away.
bool readDouble(std::string_view& s, double& v) {
  s = skipSpaces(s);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

bool readChar(std::string_view& s, char c) {
  s = skipSpaces(s);
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

bool isNumber(std::string_view s) {
  double v;
  // Nothing but spaces may follow: "0.7" passes, "0.7 x" does not.
  return readDouble(s, v) && skipSpaces(s).empty();
}

// A list of numbers separated by spaces.
std::optional<std::vector<double>> numberList(std::string_view s) {
  // Blank text gives an empty list, not a failure, which suits a count of 0.
  std::vector<double> out;
  for (s = skipSpaces(s); !s.empty(); s = skipSpaces(s)) {
    double v;
    if (!readDouble(s, v)) return std::nullopt;
    out.push_back(v);
  }
  return out;
}

bool isWhole(double v, double limit) { return v >= 0 && v < limit && v == static_cast<double>(static_cast<unsigned long long>(v)); }

// "(a, b, c) (a, b, c) ..." with `arity` numbers in each group, the groups
// one after another in one array (a net has many).
std::optional<std::vector<double>> tuples(std::string_view s, size_t arity, size_t maxCount) {
  std::vector<double> out;
  for (s = skipSpaces(s); !s.empty(); s = skipSpaces(s)) {
    // Tested before each group, so a runaway list stops at maxCount groups. Callers allow one more
    // than they expect and then compare the exact size.
    if (out.size() >= maxCount * arity || !readChar(s, '(')) return std::nullopt;
    for (size_t i = 0; i < arity; ++i) {
      double v = 0;
      if ((i > 0 && !readChar(s, ',')) || !readDouble(s, v)) return std::nullopt;
      // With arity 3, "(4, 5, 0.5) (0, 0, 0)" ends as six numbers, so group g starts at 3 * g.
      out.push_back(v);
    }
    if (!readChar(s, ')')) return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> FannNet::checkText(const std::string& text) { return checkLayers(text, nullptr); }

std::optional<std::string> FannNet::checkLayers(const std::string& text, std::vector<unsigned>* layers) {
  NetLines in;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    // Drops the carriage return of files with Windows line ends; the exact match with the format
    // line would fail otherwise.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    in.lines.push_back(std::move(line));
  }
  if (in.lines.empty() || in.lines[0] != kFannTextVersion) return "not a net file of format " + std::string(kFannTextVersion);
  std::map<std::string_view, std::string_view> plain;
  for (const char* key : kPlainFields) {
    auto v = field(in, key);
    if (!v || !isNumber(*v)) return "field " + std::string(key) + " missing or not a number";
    plain[key] = *v;
  }
  unsigned long long numLayers = 0, networkType = 0;
  double connectionRate = 0;
  if (!readUnsigned(plain["num_layers"], numLayers) || numLayers < 2 || numLayers > kMaxLayers)
    return "num_layers out of range (2.." + std::to_string(kMaxLayers) + ")";
  // Written as a negated range so that NaN is refused too.
  if (!readDouble(plain["connection_rate"], connectionRate) || !(connectionRate > 0 && connectionRate <= 1))
    return "connection_rate out of range";
  if (!readUnsigned(plain["network_type"], networkType) || networkType > 1) return "network_type out of range";
  for (const char* list : {"cascade_activation_functions", "cascade_activation_steepnesses"}) {
    auto count = field(in, std::string(list) + "_count");
    unsigned long long n = 0;
    if (!count || !readUnsigned(*count, n) || !skipSpaces(*count).empty() || n > kMaxCascadeFunctions)
      return "field " + std::string(list) + "_count missing or out of range";
    auto values = field(in, list);
    auto numbers = values ? numberList(*values) : std::nullopt;
    if (!numbers || numbers->size() != n) return "field " + std::string(list) + " does not hold its count";
    // Compared as a string_view because list is a plain pointer. Steepnesses may be any numbers;
    // function kinds must be known ones.
    if (std::string_view(list) == "cascade_activation_functions")
      for (double f : *numbers)
        if (!isWhole(f, kActivationFunctions)) return "unknown activation function in cascade_activation_functions";
  }
  auto sizesText = field(in, "layer_sizes");
  auto sizes = sizesText ? numberList(*sizesText) : std::nullopt;
  if (!sizes || sizes->size() != numLayers) return "layer_sizes does not list num_layers sizes";
  std::vector<unsigned> layer, firstOf;
  unsigned total = 0;
  for (double s : *sizes) {
    // isWhole excludes its limit, hence the + 1 that lets the maximum itself through. Two is the
    // least: one neuron and the bias.
    if (!isWhole(s, kMaxLayerSize + 1) || s < 2) return "layer size out of range (2.." + std::to_string(kMaxLayerSize) + ")";
    // Sizes 4, 3, 2 give first neurons 0, 4, 7 and a total of 9.
    firstOf.push_back(total);
    layer.push_back(static_cast<unsigned>(s));
    total += layer.back();
  }
  if (total > kMaxNeurons) return "more than " + std::to_string(kMaxNeurons) + " neurons";
  auto scale = field(in, "scale_included");
  if (!scale || (*scale != "0" && *scale != "1")) return "field scale_included missing or not 0 or 1";
  if (*scale == "1") {
    // Scaling parameters: one value per input (…_in) or output (…_out).
    while (in.next < in.lines.size() && in.lines[in.next].rfind("scale_", 0) == 0) {
      std::string_view line = in.lines[in.next++];
      auto eq = line.find('=');
      auto values = eq == std::string_view::npos ? std::nullopt : numberList(line.substr(eq + 1));
      std::string_view key = line.substr(0, eq);
      const bool isIn = key.size() > 3 && key.substr(key.size() - 3) == "_in";
      // The bias neuron has no scaling value, so an input layer of size 4 needs 3.
      const size_t want = isIn ? layer.front() - 1 : layer.back() - 1;
      if (!values || values->size() != want) return "scaling line " + std::string(key) + " does not fit the net";
    }
  }
  auto neuronsText = field(in, kFannNeuronsKey);
  auto neurons = neuronsText ? tuples(*neuronsText, 3, total + 1) : std::nullopt;
  if (!neurons || neurons->size() != 3 * total) return "neurons do not match layer_sizes";
  // Each neuron of a layer past the first reads the neurons before its
  // layer (the previous layer only, in a layered net); bias neurons, last of
  // each layer, and the input layer read none.
  struct Reads {
    size_t count;
    unsigned from, to;  // the neurons its connections may lead to
  };
  std::vector<Reads> reads;
  size_t connections = 0;
  for (size_t l = 0; l < layer.size(); ++l) {
    // Type 0 reads the previous layer alone, type 1 all layers before. For sizes 4, 3, 2 the last
    // layer may read neurons 4 to 6 in the first case and 0 to 6 in the second.
    const unsigned from = l == 0 ? 0 : (networkType == 0 ? firstOf[l - 1] : 0);
    const unsigned to = firstOf[l];
    for (unsigned k = 0; k < layer[l]; ++k) {
      const double* n = neurons->data() + 3 * (firstOf[l] + k);
      // The last k in a layer is its bias neuron.
      const bool readsAny = l > 0 && k + 1 < layer[l];
      const unsigned available = to - from;
      // At a connection rate of 1 a reading neuron must have all available inputs; a lower rate
      // allows fewer. The input layer and bias neurons must have 0.
      if (!isWhole(n[0], double(available) + 1) || (!readsAny && n[0] != 0) ||
          (readsAny && connectionRate >= 1 && n[0] != available))
        return "neuron " + std::to_string(firstOf[l] + k) + " has a wrong number of inputs";
      if (!isWhole(n[1], kActivationFunctions))
        return "neuron " + std::to_string(firstOf[l] + k) + " has an unknown activation function";
      reads.push_back({static_cast<size_t>(n[0]), from, to});
      connections += static_cast<size_t>(n[0]);
    }
  }
  // Each connection takes at least "(0, 0)" in the file.
  if (connections > text.size() / 6) return "connections do not match the neurons' inputs";
  auto connectionsText = field(in, kFannConnectionsKey);
  auto links = connectionsText ? tuples(*connectionsText, 2, connections + 1) : std::nullopt;
  if (!links || links->size() != 2 * connections) return "connections do not match the neurons' inputs";
  // Runs on across neurons, since the file lists connections in neuron order. The size test above
  // guarantees that 2 * i stays inside the list.
  size_t i = 0;
  for (const Reads& r : reads) {
    for (size_t k = 0; k < r.count; ++k, ++i) {
      // Each pair holds the source neuron and then the weight; the index alone is checked for
      // range.
      const double to = (*links)[2 * i];
      if (!isWhole(to, r.to) || to < r.from) return "connection " + std::to_string(i) + " leads outside its layer";
    }
  }
  // Filled on success only, so a failed check leaves the caller's vector untouched.
  if (layers) *layers = layer;
  return std::nullopt;
}

std::optional<std::string> FannNet::check(const std::string& path, unsigned inputs, unsigned minOutputs,
                                         std::string* text) {
  // The library prints its own complaint for a missing file; a missing net
  // is an expected case here.
  auto bytes = readWholeFile(path, kMaxNetFileBytes);
  if (!bytes) return whyUnread(path, kMaxNetFileBytes);
  std::string read = std::move(*bytes);
  std::vector<unsigned> layers;
  if (auto bad = checkLayers(read, &layers)) return bad;
  // Layer sizes count each layer's bias neuron.
  const unsigned in = layers.front() - 1, out = layers.back() - 1;
  // Sizes 4, 3, 2 mean 3 inputs and 1 output. Inputs must match exactly, while extra outputs are
  // accepted.
  if (in != inputs || out < minOutputs)
    return "has " + std::to_string(in) + " inputs and " + std::to_string(out) + " outputs, not " +
           std::to_string(inputs) + " and at least " + std::to_string(minOutputs);
  if (text) *text = std::move(read);
  return std::nullopt;
}

std::unique_ptr<FannNet> FannNet::load(const std::string& path, unsigned inputs, unsigned minOutputs,
                                       std::string* why) {
  // The library trusts the counts of the file: every file is checked in
  // full first. The plain nets of a model folder are then built by our
  // one-pass reader; anything else is left to the library.
  std::string text;
  // The text comes back from check so that build can parse it without reading the file again.
  if (auto bad = check(path, inputs, minOutputs, &text)) {
    if (why) *why = *bad;
    return nullptr;
  }
  auto net = build(path, text);
  if (!net && why) *why = "unreadable";
  return net;
}

std::unique_ptr<FannNet> FannNet::build(const std::string& path, const std::string& text) {
  fann* net = readFannTextFrom(text);
  // A null result means our reader did not take the text, and the library then reads the file
  // itself; that is why build needs both path and text.
  if (net == nullptr) net = fann_create_from_file(path.c_str());
  if (net == nullptr) return nullptr;
  // From here the object owns the net, and its destructor frees it.
  return std::unique_ptr<FannNet>(new FannNet(net));
}

FannNet::~FannNet() { fann_destroy(net_); }

unsigned FannNet::numInputs() const { return fann_get_num_input(net_); }
unsigned FannNet::numOutputs() const { return fann_get_num_output(net_); }

std::vector<float> FannNet::run(std::vector<float> input) const {
  // Short input is padded with zeros and long input cut, because fann_run reads numInputs values
  // whatever it is given.
  input.resize(numInputs(), 0.0f);
  // fann_run writes into the net and returns a pointer to the net's own output array. The lock
  // therefore also covers the copy in the return statement; without it another thread's run could
  // overwrite the result.
  std::lock_guard lock(runMutex_);
  const fann_type* out = fann_run(net_, input.data());
  return std::vector<float>(out, out + numOutputs());
}
