#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/Date.h"
#include "platform/FolderItem.h"

namespace platform {

class Variant;
using VariantArray = std::vector<Variant>;

// A JSON object or array carried as its compact text (what a variant of such a value converts to).
struct JSONText {
  std::string Compact;
  bool operator==(const JSONText& o) const { return Compact == o.Compact; }
};

// The platform's dynamically typed value.
class Variant {
 public:
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, Date, FolderItemPtr,
                               std::shared_ptr<VariantArray>, JSONText>;

  Variant() = default;
  Variant(std::nullptr_t) {}
  Variant(bool v) : mValue(v) {}
  Variant(int v) : mValue(static_cast<int64_t>(v)) {}
  Variant(int64_t v) : mValue(v) {}
  Variant(uint32_t v) : mValue(static_cast<int64_t>(v)) {}
  Variant(uint16_t v) : mValue(static_cast<int64_t>(v)) {}
  Variant(double v) : mValue(v) {}
  Variant(const char* v) : mValue(std::string(v)) {}
  Variant(std::string v) : mValue(std::move(v)) {}
  Variant(Date v) : mValue(std::move(v)) {}
  Variant(FolderItemPtr v) : mValue(std::move(v)) {}
  Variant(std::shared_ptr<VariantArray> v) : mValue(std::move(v)) {}
  Variant(JSONText v) : mValue(std::move(v)) {}

  bool IsNil() const;  // no value, or a null item or array
  bool IsText() const { return std::holds_alternative<std::string>(mValue); }
  bool IsBoolean() const { return std::holds_alternative<bool>(mValue); }
  bool IsInteger() const { return std::holds_alternative<int64_t>(mValue); }
  bool IsDouble() const { return std::holds_alternative<double>(mValue); }
  bool IsNumber() const { return IsInteger() || IsDouble(); }
  bool IsDate() const { return std::holds_alternative<Date>(mValue); }
  bool IsFolderItem() const { return std::holds_alternative<FolderItemPtr>(mValue); }
  bool IsArray() const { return std::holds_alternative<std::shared_ptr<VariantArray>>(mValue); }

  // Text: a text as is; an integer its digits; a real its shortest round-trip form; "True"/"False";
  // nil the empty text; a date "YYYY-MM-DD HH:MM:SS"; an item its native path; JSON and an array their
  // compact JSON text.
  std::string ToText() const;
  // Boolean: a boolean; a number not 0; a text "True" (any case) or a non-zero number; else false.
  bool ToBoolean() const;
  int32_t ToInt32() const;  // numbers truncated toward zero; texts through Val
  int64_t ToInt64() const;
  double ToDouble() const;
  Date ToDate() const;                 // raises TypeMismatchException unless a date (or a text that parses)
  FolderItemPtr ToFolderItem() const;  // raises TypeMismatchException unless an item or nil
  std::shared_ptr<VariantArray> ToArray() const;  // raises TypeMismatchException unless an array or nil

  const Storage& Value() const { return mValue; }
  bool operator==(const Variant& other) const { return mValue == other.mValue; }

 private:
  Storage mValue;
};

}  // namespace platform
