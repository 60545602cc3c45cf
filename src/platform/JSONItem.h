#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/Variant.h"

namespace platform {

// A JSON document whose members are read and set by exact name; member order survives a rewrite. It never
// nests deeper than 512 levels ("[]" is one), so whatever it writes it reads back, and its writer recurses
// no deeper than that.
class JSONItem {
 public:
  JSONItem() : mDoc(nlohmann::ordered_json::object()) {}

  // Parses text whose first character after white space is "{" or "[" and that nests at most 512 levels;
  // replaces the content only on success, raises JSONException otherwise (the empty text included).
  void Load(std::string_view text);
  bool HasName(const std::string& name) const;  // false for an array
  // The member's value: a string its text, numbers, booleans, null (nil), objects and arrays as JSONText.
  Variant Value(const std::string& name) const;
  // Sets or adds a member; an array has no named members and raises JSONException, and so does a value
  // that would nest the document deeper than 512 levels.
  void SetValue(const std::string& name, const Variant& value);
  bool IsArray() const { return mDoc.is_array(); }

  // Compact false: "{", one member per line indented two spaces a level as "name":value, "," between
  // members, closing "}" without a line end; "{}" when empty; "/" written as "\/".
  std::string ToString() const;
  bool Compact = false;

 private:
  nlohmann::ordered_json mDoc;
};

}  // namespace platform
