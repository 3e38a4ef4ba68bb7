/*
 * Folds names so that they compare without regard to case, and probes whether a folder compares
 * them that way. foldedCase takes a name character by character, looks non-ASCII code points up in
 * a table of runs and writes the result back as UTF-8. spellingsOfOneName joins the two: it
 * resolves both paths, compares folders and folded names, and asks the folder itself last.
 */
#include "core/CaseFolding.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/FileIdentity.h"
#include "core/StringUtil.h"

namespace qdcore {

namespace {

struct Run {
  std::uint32_t first;
  std::uint32_t last;
  std::int32_t offset;
  std::uint32_t step;
};

// The runs must be sorted by `first` and must not overlap: the lookup is a binary search that then
// tests a single run.
constexpr Run kRuns[] = {
#include "core/CaseFoldingTable.inc"
};

std::uint32_t folded(std::uint32_t codePoint) {
  const auto after = std::upper_bound(std::begin(kRuns), std::end(kRuns), codePoint,
                                      [](std::uint32_t c, const Run& run) { return c < run.first; });
  if (after == std::begin(kRuns)) return codePoint;
  const Run& run = *std::prev(after);
  // With `first` 0x100 and `step` 2, a run shifts 0x102 by its offset but leaves 0x101 as it is.
  if (codePoint > run.last || (codePoint - run.first) % run.step != 0) return codePoint;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(codePoint) + run.offset);
}

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 becomes two bytes: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string foldedCase(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
      ++i;
      continue;
    }
    const utility::Utf8Character c = utility::utf8CharacterAt(name.substr(i));
    // Copying a single byte here keeps the loop advancing and lets decoding resume at the next
    // byte.
    if (c.length == 0) {
      out += name[i++];
      continue;
    }
    appendUtf8(out, folded(c.codePoint));
    i += c.length;
  }
  return out;
}

bool foldsCase(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  try {
    names = namesIn(folder);
  } catch (const std::runtime_error&) {
    return false;
  }
  const std::set<std::string> listed(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string swapped = name;
    for (char& c : swapped)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    if (swapped == name) continue;
    // Listed too: two files.
    if (listed.count(swapped) > 0) return false;
    // lstat lets a link count as found even if its target is missing. This first name with a
    // letter settles the answer.
    struct stat status {};
    return ::lstat((folder / swapped).c_str(), &status) == 0;
  }
  return false;
}

bool spellingsOfOneName(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::filesystem::path first = resolved(a), second = resolved(b);
  // The cheap comparisons run first, so the folder is listed only for names that differ yet fold
  // alike.
  return first.parent_path() == second.parent_path() && first.filename() != second.filename() &&
         foldedCase(first.filename().string()) == foldedCase(second.filename().string()) &&
         foldsCase(first.parent_path());
}

}  // namespace qdcore
