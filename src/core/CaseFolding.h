#pragma once
// Names as a folder that does not tell upper from lower case compares them
// (exFAT, NTFS): Unicode's simple case folding, and whether a folder does so.
#include <filesystem>
#include <string>
#include <string_view>

namespace qdcore {

// `name` with every character of its valid UTF-8 folded by Unicode's simple
// case folding ("É" and "é" to "é", "Σ", "σ" and "ς" to "σ", KELVIN SIGN
// and "K" to "k"); bytes that are not part of valid UTF-8 stay as they are.
// Two names a folder that ignores case takes for one fold alike.
std::string foldedCase(std::string_view name);

// Whether `folder` finds a file under a spelling it does not list: the first
// listed name with an ASCII letter, its letters' case swapped, is not listed
// yet reaches a file. A folder tells upper from lower case for all its names
// or for none. False where no listed name has an ASCII letter, and where the
// folder is missing or cannot be read.
bool foldsCase(const std::filesystem::path& folder);

// Whether `a` and `b` are two spellings of one name in a folder that
// `foldsCase`: their folders, links resolved, are one, and their names
// differ but fold alike.
bool spellingsOfOneName(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qdcore
