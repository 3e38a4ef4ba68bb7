#pragma once
// Map from internal part number to part name and part id.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>

struct PartInfoEntry {
  std::string name;
  std::int64_t partId = 0;  // printed and converted as unsigned
};

class PartInfo {
 public:
  using Map = std::map<std::uint64_t, PartInfoEntry>;

  std::size_t size() const { return entries_.size(); }
  Map::const_iterator begin() const { return entries_.begin(); }
  Map::const_iterator end() const { return entries_.end(); }

  bool contains(std::uint64_t key) const { return entries_.count(key) != 0; }

  // Throws std::out_of_range for a key without entry.
  std::int64_t partId(std::uint64_t key) const { return entries_.at(key).partId; }

  // Adds the entry unless the key is present.
  void insert(std::uint64_t key, std::string name, std::int64_t partId) {
    entries_.try_emplace(key, PartInfoEntry{std::move(name), partId});
  }

 private:
  Map entries_;
};

std::ostream& operator<<(std::ostream& os, const PartInfo& info);

// Name of the per-cell part-id field: "PartID".
const std::string& partIdFieldName();
