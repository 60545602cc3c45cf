/*
 * Holds a document as an order-keeping nlohmann tree and bounds its depth where content enters:
 * Load and JSONText values go through ParseBounded, and arrays built from Variants go through
 * ToJson's level count. Value turns a member back into a Variant, giving nested containers as
 * compact JSONText, and SetValue converts a Variant into a member. ToString walks the tree with
 * its own writer rather than dump, so strings get its escaping and layout. Both the writer and
 * dump recurse once per level, which the depth bound keeps finite.
 */
#include "platform/JSONItem.h"

#include <cstdint>
#include <limits>

#include "platform/RuntimeException.h"
#include "platform/Text.h"

namespace platform {

namespace {

using Json = nlohmann::ordered_json;

// The writer and nlohmann's own dump recurse once per level, so no document may be deeper than this.
constexpr int kMaxLevels = 512;

[[noreturn]] void TooDeep() {
  throw JSONException("JSON text nested deeper than " + CStr(int64_t{kMaxLevels}) + " levels");
}

// Parses text whose containers nest at most maxLevels deep. The parser itself keeps its own stack, and its
// callback sees each container's depth before the container is built, so a deeper text is refused at once.
Json ParseBounded(std::string_view text, int maxLevels) {
  // depth counts the containers already open, so the outermost is at 0: with maxLevels 2, "[[]]"
  // passes (its inner array is at 1) and "[[[]]]" is refused at its third opening.
  const auto limit = [maxLevels](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= maxLevels) TooDeep();
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), limit);
  } catch (const Json::exception& e) {
    throw JSONException(e.what());
  }
}

void AppendEscaped(std::string& out, const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += hex[(c >> 4) & 15];
          out += hex[c & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void AppendIndent(std::string& out, int level, bool compact) {
  if (!compact) out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// Writes value; indented, a member or element of an open container is on its own line at level + 1.
void Write(std::string& out, const Json& value, int level, bool compact) {
  // Keys and strings both go through AppendEscaped, while numbers, booleans and null use
  // nlohmann's dump. Compact output has no line ends or indent, e.g. {"a":[1,2]}.
  if (value.is_object() || value.is_array()) {
    const bool object = value.is_object();
    if (value.empty()) {
      out += object ? "{}" : "[]";
      return;
    }
    out += object ? '{' : '[';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out += ',';
      first = false;
      if (!compact) out += EndOfLine;
      AppendIndent(out, level + 1, compact);
      if (object) {
        AppendEscaped(out, it.key());
        out += ':';
      }
      Write(out, it.value(), level + 1, compact);
    }
    if (!compact) out += EndOfLine;
    AppendIndent(out, level, compact);
    out += object ? '}' : ']';
  } else if (value.is_string()) {
    AppendEscaped(out, value.get_ref<const std::string&>());
  } else {
    out += value.dump();
  }
}

// The value as JSON of at most levelsLeft levels.
Json ToJson(const Variant& value, int levelsLeft) {
  // A JSONText is reparsed with the levels left, so it cannot bring in deeper nesting. Each array
  // spends one level on itself, so with levelsLeft 0 even an empty array is refused.
  const Variant::Storage& v = value.Value();
  if (value.IsNil()) return nullptr;
  if (value.IsBoolean()) return std::get<bool>(v);
  if (value.IsInteger()) return std::get<int64_t>(v);
  if (value.IsDouble()) return std::get<double>(v);
  if (const auto* json = std::get_if<JSONText>(&v)) return ParseBounded(json->Compact, levelsLeft);
  if (value.IsArray()) {
    if (levelsLeft < 1) TooDeep();
    Json array = Json::array();
    for (const Variant& element : *std::get<std::shared_ptr<VariantArray>>(v))
      array.push_back(ToJson(element, levelsLeft - 1));
    return array;
  }
  return value.ToText();  // texts, dates and items as their text
}

}  // namespace

void JSONItem::Load(std::string_view text) {
  // The parser would accept a bare number or string as a whole document, so the first character is
  // checked beforehand. mDoc is assigned only after ParseBounded returns, so a throw leaves the
  // old content.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) {
    throw JSONException("JSON text must begin with an object or an array");
  }
  mDoc = ParseBounded(text, kMaxLevels);
}

bool JSONItem::HasName(const std::string& name) const {
  return mDoc.is_object() && mDoc.contains(name);
}

Variant JSONItem::Value(const std::string& name) const {
  if (!mDoc.is_object()) return Variant();
  const auto it = mDoc.find(name);
  if (it == mDoc.end()) return Variant();
  const Json& value = *it;
  switch (value.type()) {
    case Json::value_t::string:
      return Variant(value.get<std::string>());
    case Json::value_t::boolean:
      return Variant(value.get<bool>());
    case Json::value_t::number_integer:
      return Variant(value.get<int64_t>());
    // Values above the int64_t maximum fall back to double and lose precision:
    // 18446744073709551615 comes back as about 1.8e19.
    case Json::value_t::number_unsigned: {
      const uint64_t u = value.get<uint64_t>();
      if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return Variant(static_cast<int64_t>(u));
      return Variant(static_cast<double>(u));
    }
    case Json::value_t::number_float:
      return Variant(value.get<double>());
    case Json::value_t::object:
    case Json::value_t::array:
      // Compact text (indent -1); the replace handler substitutes invalid UTF-8 instead of
      // throwing.
      return Variant(JSONText{value.dump(-1, ' ', false, Json::error_handler_t::replace)});
    // JSON null lands here and becomes nil.
    default:
      return Variant();
  }
}

void JSONItem::SetValue(const std::string& name, const Variant& value) {
  if (!mDoc.is_object()) throw JSONException("An array has no named members: " + name);
  // The member sits one level below the document's own.
  mDoc[name] = ToJson(value, kMaxLevels - 1);
}

// Compact is read on each call, so setting it affects every later ToString.
std::string JSONItem::ToString() const {
  std::string out;
  Write(out, mDoc, 0, Compact);
  return out;
}

}  // namespace platform
