#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Variant.h"

namespace platform {

// Keys are variants: texts match without regard to case, integers by value. Entries keep their order.
class Dictionary {
 public:
  bool HasKey(const Variant& key) const { return Find(key) != nullptr; }
  // The value under key; a default Variant (nil) when absent.
  Variant Value(const Variant& key) const;
  void SetValue(const Variant& key, Variant value);
  void Remove(const Variant& key);
  std::size_t Count() const { return mEntries.size(); }
  const std::vector<std::pair<Variant, Variant>>& Entries() const { return mEntries; }

 private:
  const Variant* Find(const Variant& key) const;
  std::vector<std::pair<Variant, Variant>> mEntries;
};

}  // namespace platform
