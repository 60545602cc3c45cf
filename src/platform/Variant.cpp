/*
 * Converts the platform's dynamically typed value into each of the target types it offers. Every
 * conversion dispatches on the stored alternative with std::visit and a visitor built from
 * lambdas, or tests the alternative directly. Array text is built by the recursive AppendJSON,
 * which ToText reaches for a non-null array. Any alternative a conversion cannot take ends in
 * Mismatch, which throws TypeMismatchException.
 */
#include "platform/Variant.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/RuntimeException.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Merges several lambdas into one visitor whose call operators overload one another, so std::visit
// picks the lambda matching the stored alternative.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas given.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Truncates toward zero, saturating where the value does not fit (and 0 for NaN).
template <class Int>
Int TruncateDouble(double value) {
  // NaN fails every comparison below and would reach the cast, so it is caught first.
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  // For int64_t the maximum becomes 2^63 as a double, so a value of exactly 2^63, which the cast
  // could not hold, saturates here; 1e19 likewise gives the maximum.
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// Marked noreturn so the lambdas with a declared return type may end in this call without a return
// statement.
[[noreturn]] void Mismatch(const char* target) {
  throw TypeMismatchException(std::string("Type mismatch: the value cannot convert to ") + target);
}

// The text is wrapped as a JSON string and dumped compactly (indent -1), with non-ASCII left
// unescaped.
void AppendJSONString(std::string& out, const std::string& text) {
  // Bytes that are not UTF-8 cannot stand in JSON; they become U+FFFD rather than failing the conversion.
  out += nlohmann::ordered_json(text).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// An array's compact JSON: nil is null, booleans and numbers are themselves, a JSON value its own text,
// and every other element (text, date, item) a string of its text.
void AppendJSON(std::string& out, const Variant& value) {
  // The generic lambda at the end catches the text and date alternatives, which are written as
  // JSON strings of their ToText.
  std::visit(
      Overloaded{[&out](const std::monostate&) { out += "null"; },
                 [&out](bool v) { out += v ? "true" : "false"; }, [&out](int64_t v) { out += CStr(v); },
                 // A number as its own text (9, not 9.0); JSON has no NaN or infinity, so those are null.
                 [&out](double v) { out += std::isfinite(v) ? CStr(v) : "null"; },
                 [&out](const std::shared_ptr<VariantArray>& v) {
                   // A null array nested inside an array is written as null.
                   if (!v) {
                     out += "null";
                     return;
                   }
                   out += '[';
                   for (std::size_t i = 0; i < v->size(); ++i) {
                     if (i) out += ',';
                     // Nested arrays recurse, so [1,[2,"a"]] is built element by element.
                     AppendJSON(out, (*v)[i]);
                   }
                   out += ']';
                 },
                 [&out](const JSONText& v) { out += v.Compact; },
                 [&out, &value](const FolderItemPtr& v) {
                   if (v) {
                     AppendJSONString(out, value.ToText());
                   } else {
                     out += "null";
                   }
                 },
                 [&out, &value](const auto&) { AppendJSONString(out, value.ToText()); }},
      value.Value());
}

}  // namespace

// A null item or array counts as nil alongside the empty state, though it still holds its own
// alternative.
bool Variant::IsNil() const {
  return std::visit(Overloaded{[](const std::monostate&) { return true; },
                               [](const FolderItemPtr& item) { return item == nullptr; },
                               [](const std::shared_ptr<VariantArray>& array) { return array == nullptr; },
                               [](const auto&) { return false; }},
                    mValue);
}

std::string Variant::ToText() const {
  return std::visit(
      Overloaded{[](const std::monostate&) { return std::string(); },
                 [](bool v) { return std::string(v ? "True" : "False"); }, [](int64_t v) { return CStr(v); },
                 [](double v) { return CStr(v); }, [](const std::string& v) { return v; },
                 [](const Date& v) { return v.SQLDateTime(); },
                 [](const FolderItemPtr& v) { return v ? v->NativePath() : std::string(); },
                 [this](const std::shared_ptr<VariantArray>& v) -> std::string {
                   // A null array gives the empty text rather than "null".
                   if (!v) return std::string();
                   std::string out;
                   // AppendJSON is given the whole variant, so its array branch writes the
                   // brackets and elements.
                   AppendJSON(out, *this);
                   return out;
                 },
                 [](const JSONText& v) { return v.Compact; }},
      mValue);
}

// Nil, dates, items, arrays and JSON text all give false.
bool Variant::ToBoolean() const {
  return std::visit(
      Overloaded{[](bool v) { return v; }, [](int64_t v) { return v != 0; }, [](double v) { return v != 0; },
                 [](const std::string& v) { return EqualsNoCase(v, "True") || Val(v) != 0; },
                 [](const auto&) { return false; }},
      mValue);
}

// Nil gives 0 and doubles truncate toward zero (3.9 gives 3, -3.9 gives -3); dates, items, arrays
// and JSON raise.
int64_t Variant::ToInt64() const {
  return std::visit(Overloaded{[](const std::monostate&) -> int64_t { return 0; },
                               [](bool v) -> int64_t { return v ? 1 : 0; }, [](int64_t v) { return v; },
                               [](double v) { return TruncateDouble<int64_t>(v); },
                               [](const std::string& v) { return TruncateDouble<int64_t>(Val(v)); },
                               [](const auto&) -> int64_t { Mismatch("an integer"); }},
                    mValue);
}

// Doubles and texts saturate at 32 bits (3e9 gives 2147483647), while the integer 3000000000 wraps
// to -1294967296.
int32_t Variant::ToInt32() const {
  if (IsDouble()) return TruncateDouble<int32_t>(std::get<double>(mValue));
  if (IsText()) return TruncateDouble<int32_t>(Val(std::get<std::string>(mValue)));
  // Integers wrap to 32 bits as a conversion between integer types does.
  return static_cast<int32_t>(ToInt64());
}

double Variant::ToDouble() const {
  return std::visit(
      Overloaded{[](const std::monostate&) { return 0.0; }, [](bool v) { return v ? 1.0 : 0.0; },
                 [](int64_t v) { return static_cast<double>(v); }, [](double v) { return v; },
                 [](const std::string& v) { return Val(v); },
                 [](const auto&) -> double { Mismatch("a number"); }},
      mValue);
}

// A text that ParseDate rejects raises, as does every other alternative.
Date Variant::ToDate() const {
  if (IsDate()) return std::get<Date>(mValue);
  if (IsText()) {
    if (auto date = ParseDate(std::get<std::string>(mValue))) return *date;
  }
  Mismatch("a date");
}

FolderItemPtr Variant::ToFolderItem() const {
  if (IsFolderItem()) return std::get<FolderItemPtr>(mValue);
  // Only the empty state maps to a null item; a stored null item is returned from the line above.
  if (std::holds_alternative<std::monostate>(mValue)) return nullptr;
  Mismatch("a folder item");
}

std::shared_ptr<VariantArray> Variant::ToArray() const {
  // Callers expect an array: nil gives a new empty one.
  if (IsArray()) {
    const auto& array = std::get<std::shared_ptr<VariantArray>>(mValue);
    // A non-null array is returned as the shared pointer itself, so changes through it reach this
    // variant's array.
    return array ? array : std::make_shared<VariantArray>();
  }
  if (std::holds_alternative<std::monostate>(mValue)) return std::make_shared<VariantArray>();
  Mismatch("an array");
}

}  // namespace platform
