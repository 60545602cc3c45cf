/*
 * Keeps entries in a vector in insertion order and finds keys by a linear scan with SameKey. Value
 * reads through Find. SetValue overwrites a match in place or appends.
 */
#include "platform/Dictionary.h"

#include <algorithm>

#include "platform/Text.h"

namespace platform {

namespace {

bool SameKey(const Variant& a, const Variant& b) {
  // A text key matches only another text, compared without regard to case.
  if (a.IsText() || b.IsText())
    return a.IsText() && b.IsText() &&
           EqualsNoCase(std::get<std::string>(a.Value()), std::get<std::string>(b.Value()));
  if (a.IsInteger() && b.IsInteger()) return a.ToInt64() == b.ToInt64();
  if (a.IsNumber() && b.IsNumber()) return a.ToDouble() == b.ToDouble();
  return a == b;
}

}  // namespace

const Variant* Dictionary::Find(const Variant& key) const {
  for (const auto& entry : mEntries) {
    if (SameKey(entry.first, key)) return &entry.second;
  }
  return nullptr;
}

Variant Dictionary::Value(const Variant& key) const {
  const Variant* value = Find(key);
  return value ? *value : Variant();
}

void Dictionary::SetValue(const Variant& key, Variant value) {
  for (auto& entry : mEntries) {
    // A match keeps its first key as stored, and its place in the order.
    if (SameKey(entry.first, key)) {
      entry.second = std::move(value);
      return;
    }
  }
  mEntries.emplace_back(key, std::move(value));
}

void Dictionary::Remove(const Variant& key) {
  // Erases every entry whose key matches, not just the first.
  mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                [&key](const auto& entry) { return SameKey(entry.first, key); }),
                 mEntries.end());
}

}  // namespace platform
