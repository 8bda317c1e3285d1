/*
 * Turns the text of a saved net into a ready fann net in one pass over text held in memory.
 * keyValues cuts the text into views by key, the header numbers are checked, and Groups walks the
 * neuron and connection lines, with parseFloat reading the decimals. The library first makes a net
 * from the layer sizes alone; it is then compared with what the text describes and given its
 * activation functions and weights. The views point into the caller's text, which must outlive the
 * parse.
 */
#include "scoring/FannTextReader.h"

#include <floatfann.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include "scoring/TextUtils.h"

namespace {


// A decimal number as the nearest float. The library's general conversion
// is slow on the 21 significant digits the files carry; the value is
// formed in double precision here (a few units in the last place of a
// double off) and taken when that cannot change the float it rounds to,
// else the general conversion decides.
bool parseFloat(const char*& p, const char* end, float& value) {
  const char* start = p;
  const char* s = p;
  bool negative = false;
  if (s < end && (*s == '-' || *s == '+')) negative = *s++ == '-';
  uint64_t mantissa = 0;
  int digits = 0, exponent = 0;
  bool any = false;
  for (; s < end && *s >= '0' && *s <= '9'; ++s, any = true) {
    // Nineteen digits are the most that surely fit in 64 bits. Leading zeros leave the mantissa at
    // 0 and are not counted; an integer digit past the nineteenth is dropped and raises the
    // exponent instead.
    if (digits < 19) {
      mantissa = mantissa * 10 + uint64_t(*s - '0');
      if (mantissa) ++digits;
    } else {
      ++exponent;
    }
  }
  if (s < end && *s == '.') {
    for (++s; s < end && *s >= '0' && *s <= '9'; ++s, any = true) {
      if (digits < 19) {
        mantissa = mantissa * 10 + uint64_t(*s - '0');
        if (mantissa) ++digits;
        // 0.05 ends with mantissa 5 and exponent -2. Fraction digits past the nineteenth are
        // dropped and leave the exponent alone.
        --exponent;
      }
    }
  }
  if (!any) return false;
  if (s < end && (*s == 'e' || *s == 'E')) {
    const char* e = s + 1;
    int sign = 1, power = 0;
    if (e < end && (*e == '-' || *e == '+')) sign = *e++ == '-' ? -1 : 1;
    if (e >= end || *e < '0' || *e > '9') return false;
    // The cap keeps a long run of exponent digits from overflowing the int.
    for (; e < end && *e >= '0' && *e <= '9'; ++e) power = std::min(power * 10 + (*e - '0'), 10000);
    exponent += sign * power;
    s = e;
  }
  p = s;
  if (mantissa == 0) {
    value = negative ? -0.0f : 0.0f;
    return true;
  }
  if (exponent >= -60 && exponent <= 40) {
    double d = double(mantissa);
    // A negative power of ten has no exact double, so the code divides by the positive one: 15
    // with exponent -2 is 15 / 100.
    d = exponent >= 0 ? d * std::pow(10.0, exponent) : d / std::pow(10.0, -exponent);
    const float f = float(d);
    // The float rounding is decided unless d lies within the error of its
    // computation of a point halfway between two floats.
    if (std::isnormal(f)) {
      const double up = std::nextafter(f, std::numeric_limits<float>::infinity());
      const double down = std::nextafter(f, 0.0f);
      // The margin is far wider than the rounding error of d yet far narrower than the gap between
      // floats, so this test turns away only near-ties.
      const double margin = std::fabs(d) * 1e-12;
      if (std::fabs(d - (double(f) + up) / 2) > margin && std::fabs(d - (double(f) + down) / 2) > margin) {
        value = negative ? -f : f;
        return true;
      }
    }
  }
  // Reads again from the sign on. A number too large for a float, such as 1e39, fails here and
  // leaves p where it was.
  const auto [stop, ec] = std::from_chars(start, end, value);
  if (ec != std::errc()) return false;
  p = stop;
  return true;
}

// A cursor over one line of "(a, b, c) (a, b) ..." groups.
class Groups {
 public:
  explicit Groups(std::string_view text) : text_(text) {}

  bool open() { return skip('('); }
  bool close() { return skip(')'); }
  bool comma() { return skip(','); }
  bool number(float& value) {
    blanks();
    const char* p = text_.data() + pos_;
    if (!parseFloat(p, text_.data() + text_.size(), value)) return false;
    pos_ = size_t(p - text_.data());
    return true;
  }
  bool number(unsigned& value) {
    blanks();
    const char* begin = text_.data() + pos_;
    const auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), value);
    if (ec != std::errc()) return false;
    pos_ += size_t(end - begin);
    return true;
  }

 private:
  void blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  // A character that does not match is not consumed, though the blanks before it are.
  bool skip(char c) {
    blanks();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

struct NeuronLine {
  unsigned inputs;
  unsigned function;
  float steepness;
};

// `from` counts neurons through the whole net, layer after layer, starting at 0.
struct Connection {
  unsigned from;
  float weight;
};

// The "key=value" lines of the file, the version line apart.
std::map<std::string_view, std::string_view> keyValues(std::string_view text, bool& versionOk) {
  std::map<std::string_view, std::string_view> values;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = end + 1;
    if (first) {
      versionOk = line == kFannTextVersion;
      first = false;
      continue;
    }
    const size_t eq = line.find('=');
    // The first of two equal keys wins, since emplace does not replace; lines without '=' are
    // passed over.
    if (eq != std::string_view::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

template <typename T>
bool readNumber(std::string_view text, T& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Only the start must be a number, so text after it is ignored. An empty view, which stands for
  // a missing key, fails.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end != text.data();
}

}  // namespace

fann* readFannText(const std::string& path) {
  const auto text = readWholeFile(path);
  if (!text || text->empty()) return nullptr;
  return readFannTextFrom(*text);
}

fann* readFannTextFrom(std::string_view text) {
  bool versionOk = false;
  const auto values = keyValues(text, versionOk);
  if (!versionOk) return nullptr;
  auto value = [&](std::string_view key) -> std::string_view {
    const auto it = values.find(key);
    return it == values.end() ? std::string_view() : it->second;
  };
  unsigned layers = 0, networkType = 1, scaled = 1;
  float connectionRate = 0;
  if (!readNumber(value("num_layers"), layers) || !readNumber(value("network_type"), networkType) ||
      !readNumber(value("scale_included"), scaled) ||
      !readNumber(value("connection_rate"), connectionRate))
    return nullptr;
  // Only fully connected layered nets without scaling data.
  if (layers < 2 || layers > 64 || networkType != FANN_NETTYPE_LAYER || scaled != 0 || connectionRate != 1.0f)
    return nullptr;

  // Layer sizes count each layer's bias neuron.
  std::vector<unsigned> sizes;
  {
    std::istringstream s{std::string(value("layer_sizes"))};
    unsigned n;
    while (s >> n) sizes.push_back(n);
  }
  if (sizes.size() != layers) return nullptr;
  std::vector<unsigned> withoutBias;
  size_t neuronCount = 0;
  for (unsigned n : sizes) {
    if (n < 2 || n > 100000) return nullptr;
    // The library adds the bias neurons itself, so it is given sizes without them: layer_sizes 4 3
    // 2 becomes 3 2 1, while neuronCount is 9.
    withoutBias.push_back(n - 1);
    neuronCount += n;
  }

  std::vector<NeuronLine> neurons;
  neurons.reserve(neuronCount);
  // Parsed before the net is made, so a bad group can simply return with nothing to free. A
  // missing line gives an empty view, on which the first open() fails.
  Groups neuronGroups(value(kFannNeuronsKey));
  for (size_t i = 0; i < neuronCount; ++i) {
    NeuronLine n{};
    if (!neuronGroups.open() || !neuronGroups.number(n.inputs) || !neuronGroups.comma() ||
        !neuronGroups.number(n.function) || !neuronGroups.comma() ||
        !neuronGroups.number(n.steepness) || !neuronGroups.close())
      return nullptr;
    // The number is cast to the library's enum below and must name one of its functions.
    if (n.function >= sizeof(FANN_ACTIVATIONFUNC_NAMES) / sizeof(FANN_ACTIVATIONFUNC_NAMES[0]))
      return nullptr;
    neurons.push_back(n);
  }

  fann* net = fann_create_standard_array(layers, withoutBias.data());
  if (!net) return nullptr;
  const unsigned connectionCount = fann_get_total_connections(net);
  std::vector<Connection> connections;
  connections.reserve(connectionCount);
  Groups connectionGroups(value(kFannConnectionsKey));
  // From here on a failure clears ok instead of returning, so that the exit below can destroy the
  // net.
  bool ok = true;
  for (unsigned i = 0; i < connectionCount && ok; ++i) {
    Connection c{};
    ok = connectionGroups.open() && connectionGroups.number(c.from) && connectionGroups.comma() &&
         connectionGroups.number(c.weight) && connectionGroups.close();
    connections.push_back(c);
  }
  // The file must describe exactly the net made for its layer sizes:
  // each neuron's number of inputs and each connection's source.
  fann_neuron* first = net->first_layer->first_neuron;
  // last_layer points one past the last layer, and the neurons of all layers lie in one array, so
  // the difference counts them all.
  const size_t made = size_t(net->last_layer[-1].last_neuron - first);
  // Equal counts are what make the shared indexes of the two loops below valid.
  ok = ok && made == neuronCount && net->total_connections == connectionCount;
  for (size_t i = 0; ok && i < neuronCount; ++i) {
    fann_neuron& n = first[i];
    ok = n.last_con - n.first_con == neurons[i].inputs;
    n.activation_function = static_cast<fann_activationfunc_enum>(neurons[i].function);
    n.activation_steepness = neurons[i].steepness;
  }
  for (unsigned i = 0; ok && i < connectionCount; ++i) {
    // The range test comes first, so that no pointer is formed outside the neuron array. The
    // connections must also come in the library's own order.
    ok = connections[i].from < neuronCount && net->connections[i] == first + connections[i].from;
    net->weights[i] = connections[i].weight;
  }
  if (!ok) {
    fann_destroy(net);
    return nullptr;
  }
  return net;
}
