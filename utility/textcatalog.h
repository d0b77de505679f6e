// The tool's English vocabulary: group titles, row names and descriptions,
// labels, messages and the texts of its own status codes, by 32-bit id.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

namespace utility {

class TextCatalog {
 public:
  // Adds a text; an id already present keeps its text. True when added.
  bool Insert(uint32_t id, std::u16string_view text) { return texts_.emplace(id, text).second; }
  // The text of an id, or nullptr.
  const std::u16string_view* Find(uint32_t id) const {
    auto it = texts_.find(id);
    return it == texts_.end() ? nullptr : &it->second;
  }
  size_t size() const { return texts_.size(); }
  void clear() { texts_.clear(); }
  const std::map<uint32_t, std::u16string_view>& entries() const { return texts_; }

 private:
  std::map<uint32_t, std::u16string_view> texts_;  // views of constant data
};

// Empties the catalogue and enters every built-in text.
void BuildTextCatalog(TextCatalog& catalog);

}  // namespace utility
