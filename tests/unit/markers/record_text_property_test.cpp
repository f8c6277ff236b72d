// Properties of the marker record text over generated records: the pak's split gives back
// exactly the records written, whole, within the text's size.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "feed_fixture.h"
#include "markers/map_position.h"
#include "markers/marker_text.h"
#include "markers/quest_records.h"
#include "property.h"
#include "record_parser.h"

using namespace feed_test;

namespace {
struct Input {
  float x, y;
  int kind;
  std::string name, extra;
};

// The position in tenths as "%.1f" rounds it in the "C" locale: from the exact value,
// ties to even (a float times ten is exact in a double).
int64_t tenths(float value) {
  std::fesetround(FE_TONEAREST);
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(value) * 10.0));
}

// Map positions, with ties at one decimal and the values next to the map's bounds.
float coordinate(prop::Source& s) {
  const float whole = static_cast<float>(s.between(-199, 8999));
  switch (s.below(5)) {
    case 0: return whole;
    case 1: return whole + (s.chance(50) ? 0.75f : 0.25f);  // x.x5 exactly: a tie
    case 2: {
      const float tie = whole + 0.25f;
      return std::nextafter(tie, s.chance(50) ? 1e9f : -1e9f);  // one step beside a tie
    }
    case 3: {
      static const float edges[] = {std::nextafter(MAP_MIN, 0.0f), std::nextafter(MAP_MAX, 0.0f),
                                    -0.0f, 0.05f, -0.05f, 0.25f, -0.25f, 1e-30f, -1e-30f, 1e-45f, 8999.95f,
                                    -199.95f};
      return s.pick(edges);
    }
    default: return MAP_MIN + (MAP_MAX - MAP_MIN) * static_cast<float>(s.below(1u << 24)) / float(1u << 24);
  }
}

// A name as the writer's callers hand it over: no record or field separator, no NUL.
std::string clean_name(prop::Source& s, int max) {
  std::string name(static_cast<size_t>(s.length(max)), 'a');
  for (char& c : name) {
    c = s.chance(70) ? s.byte() : s.one_of("quest_mainsideA-Z0");
    if (c == ';' || c == ',' || c == '\0') c = '_';
  }
  return name;
}

std::string show(const Input& input) {
  std::ostringstream out;
  out.precision(9);
  out << "{" << input.x << ", " << input.y << ", " << input.kind << ", " << prop::show(input.name) << ", "
      << prop::show(input.extra) << "}";
  return out.str();
}

std::string show(const std::vector<Input>& inputs) {
  std::string out = "[";
  for (const Input& input : inputs) out += (out.size() > 1 ? ", " : "") + show(input);
  return out + "]";
}

// The parsed record against its input; "" when they agree.
std::string compare(const record_text::Record& got, const Input& want) {
  if (got.x_tenths != tenths(want.x) || got.y_tenths != tenths(want.y))
    return "position (" + std::to_string(got.x_tenths) + ", " + std::to_string(got.y_tenths) + ") tenths, not (" +
           std::to_string(tenths(want.x)) + ", " + std::to_string(tenths(want.y)) + ")";
  if (got.kind != want.kind) return "kind " + std::to_string(got.kind);
  if (got.name != want.name) return "name " + prop::show(got.name);
  if (got.extra != want.extra) return "extra " + prop::show(got.extra);
  return "";
}
}  // namespace

// Records appended one after another until one does not fit: the text holds exactly the
// records before it, each whole and as given, and never passes its capacity.
TEST(RecordTextProperty, AppendedRecordsParseBackWholeWithinTheCapacity) {
  prop::check([](prop::Source& s) -> std::string {
    std::vector<Input> inputs(static_cast<size_t>(s.length(60)));
    for (Input& in : inputs) {
      in.x = coordinate(s);
      in.y = coordinate(s);
      in.kind = s.chance(50) ? MARKER_KIND_POI : MARKER_KIND_QUEST;
      if (in.kind == MARKER_KIND_QUEST && s.chance(70)) {
        // A quest record as the table holds it: its icon and letter.
        static const char* const labels[] = {"Main", "Side", "Racing", "", "Other"};
        char icon[QUEST_ICON_CAPACITY];
        quest_icon(s.pick(labels), s.between(-1, 7), icon);
        in.name = icon;
      } else {
        in.name = clean_name(s, 70);
      }
      in.extra = s.chance(50) ? std::string(1, static_cast<char>('A' + s.below(26))) : "";
    }
    const size_t capacity = static_cast<size_t>(s.length(3000)) + 1;
    const std::string context = show(inputs) + " into " + std::to_string(capacity) + " bytes: ";

    constexpr char UNTOUCHED = '\x7F';
    std::vector<char> buffer(capacity + 64, UNTOUCHED);
    buffer[0] = '\0';
    size_t length = 0;
    int written = 0;
    for (const Input& in : inputs) {
      const size_t longer = append_marker_record(buffer.data(), length, capacity, written, in.x, in.y, in.kind,
                                                 in.name.c_str(), in.extra.c_str());
      if (!longer) break;
      length = longer;
      ++written;
    }
    for (size_t i = capacity; i < buffer.size(); ++i)
      if (buffer[i] != UNTOUCHED) return context + "a byte written at " + std::to_string(i);
    const std::string text(buffer.data(), strnlen(buffer.data(), capacity));
    if (text.size() >= capacity) return context + "no NUL within the capacity";
    if (text.size() != length) return context + "length " + std::to_string(length) + " for a text of " +
                                      std::to_string(text.size());

    const record_text::Parsed parsed = record_text::parse(text);
    if (!parsed.well_formed) return context + parsed.problem;
    if (parsed.records.size() != static_cast<size_t>(written))
      return context + std::to_string(parsed.records.size()) + " records parsed, " + std::to_string(written) +
             " appended";
    for (int i = 0; i < written; ++i) {
      const std::string wrong = compare(parsed.records[i], inputs[i]);
      if (!wrong.empty()) return context + "record " + std::to_string(i) + ": " + wrong + " in " + prop::show(text);
    }
    // The writer stops only at a record that cannot fit whole with its separator and NUL.
    if (static_cast<size_t>(written) < inputs.size()) {
      const Input& next = inputs[written];
      char alone[256];
      const size_t needed = append_marker_record(alone, 0, sizeof alone, 0, next.x, next.y, next.kind,
                                                 next.name.c_str(), next.extra.c_str());
      if (needed + (written ? 1 : 0) + 1 <= capacity - length)
        return context + "stopped before record " + std::to_string(written) + " of " + std::to_string(needed) +
               " characters with " + std::to_string(capacity - length) + " bytes left";
    }
    return "";
  });
}

namespace {
struct Poi {
  float x, y;
  bool named;
  std::string name;
  bool undiscovered;
};

// Names of every byte value, rich in separators, some longer than the 47 characters kept.
std::string engine_name(prop::Source& s) {
  std::string name(static_cast<size_t>(s.length(70)), 'a');
  for (char& c : name) c = s.chance(10) ? s.byte() : s.one_of("a;, Z_.'");
  return name;
}

// The name the pak is to show: the engine text up to its first unprintable byte, at most
// 47 characters, separators made "_", "Poi" when empty, the suffix when undiscovered.
std::string expected_label(const Poi& poi) {
  std::string label;
  if (poi.named)
    for (char c : poi.name) {
      if (c < 0x20 || c > 0x7E || label.size() == POI_NAME_CAPACITY - 1) break;
      label += (c == ';' || c == ',' || c == ' ') ? '_' : c;
    }
  if (label.empty()) label = "Poi";
  return poi.undiscovered ? label + "_undiscovered" : label;
}

std::string show(const std::vector<Poi>& pois) {
  std::ostringstream out;
  out.precision(9);
  out << "[";
  for (const Poi& p : pois)
    out << "{" << p.x << ", " << p.y << ", " << (p.named ? prop::show(p.name) : "null")
        << (p.undiscovered ? ", undiscovered" : "") << "} ";
  out << "]";
  return out.str();
}
}  // namespace

class PoiTextProperty : public FeedTest {
 protected:
  // Feeds the batch as the engine does, twice, and claims each payload ("" when none was
  // published); each case starts the engine heap afresh.
  void feed_twice(const std::vector<Poi>& pois, std::string (&payloads)[2], int32_t (&counts)[2]) {
    heap.reset();
    UiArray array;
    for (const Poi& p : pois)
      array.add(nullptr, poi_object(p.x, p.y, p.named ? p.name.c_str() : nullptr,
                                    p.undiscovered ? POI_UNDISCOVERED : 0));
    for (int i = 0; i < 2; ++i) {
      feed("PoiMarkers", array.pass());
      static char out[POI_PAYLOAD_CAPACITY];
      counts[i] = -1;
      payloads[i] = claim_poi_payload(out, &counts[i]) ? out : "";
    }
  }
};

// Any batch of points, with any names: the payload is the count, then the records of the
// points on the map in order, whole, with cleaned names, within the text's size; the
// same batch gives the same payload.
TEST_F(PoiTextProperty, AnyBatchParsesBackIntoItsPointsWithCleanNames) {
  prop::check([this](prop::Source& s) -> std::string {
    std::vector<Poi> pois(static_cast<size_t>(s.length(s.chance(10) ? 700 : 40)));
    for (Poi& p : pois) {
      p.x = s.chance(5) ? s.pick({0.0f, MAP_MIN, MAP_MAX, NAN}) : coordinate(s);
      p.y = s.chance(5) ? s.pick({0.0f, MAP_MIN, MAP_MAX, INFINITY}) : coordinate(s);
      p.named = !s.chance(10);
      p.name = engine_name(s);
      p.undiscovered = s.chance(30);
    }
    const std::string context = show(pois) + ": ";
    std::string payloads[2];
    int32_t counts[2];
    feed_twice(pois, payloads, counts);
    const std::string& payload = payloads[0];
    const int32_t count = counts[0];
    if (payloads[1] != payload || counts[1] != count) return context + "the same batch gave another payload";

    std::vector<const Poi*> usable;
    for (const Poi& p : pois)
      if (on_map(p.x, p.y)) usable.push_back(&p);
    if (usable.empty()) return payload.empty() ? "" : context + "a payload without a usable point";
    const std::string prefix = std::to_string(count);
    if (count < 1 || payload.compare(0, prefix.size(), prefix) != 0)
      return context + "payload " + prop::show(payload.substr(0, 40)) + " for count " + prefix;
    const std::string text = payload.substr(prefix.size());
    if (text.size() >= POI_TEXT_CAPACITY) return context + "a text of " + std::to_string(text.size()) + " bytes";

    const record_text::Parsed parsed = record_text::parse(text);
    if (!parsed.well_formed) return context + parsed.problem;
    if (parsed.records.size() != static_cast<size_t>(count))
      return context + std::to_string(parsed.records.size()) + " records for count " + prefix;
    const size_t whole = usable.size() < size_t{POI_MAX_RECORDS} ? usable.size() : size_t{POI_MAX_RECORDS};
    // Fewer only when the next record would not have fitted.
    if (parsed.records.size() > whole ||
        (parsed.records.size() < whole && text.size() + 100 < POI_TEXT_CAPACITY))
      return context + std::to_string(parsed.records.size()) + " records of " + std::to_string(whole);
    for (size_t i = 0; i < parsed.records.size(); ++i) {
      const Poi& p = *usable[i];
      const record_text::Record& got = parsed.records[i];
      if (got.name.size() >= POI_LABEL_CAPACITY || got.name.find_first_of(" ;,") != std::string::npos)
        return context + "record " + std::to_string(i) + " has the name " + prop::show(got.name);
      const std::string wrong = compare(got, Input{p.x, p.y, MARKER_KIND_POI, expected_label(p), ""});
      if (!wrong.empty()) return context + "record " + std::to_string(i) + ": " + wrong;
    }
    return "";
  });
}
