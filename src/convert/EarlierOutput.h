#pragma once
// The earlier output of a base in its folder, as a new conversion into that
// base finds it: what the conversion replaces and what stays.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/StagedOutput.h"

namespace app {

// One data reference of an XDMF document: "run.h5:/d3plot_stp0/grid33/coordinates",
// the text of the element as an XML reader gives it (references and CDATA
// decoded, white space around it taken off), split at its first colon: the
// text of every element that holds one.
struct DataReference {
  std::string file;
  std::string path;
};

// Gives `take` each data reference of `document` in turn, read in pieces,
// asking `check` before each; false when the document cannot be read: not a
// regular file (a link is not followed), not well-formed, holding an entity
// reference, an XInclude or a node of more than a mebibyte. What `check`
// throws ends the reading.
bool forEachDataReference(const std::filesystem::path& document,
                          const std::function<void(const DataReference&)>& take,
                          const StagedOutput::StopCheck& check = {});

// The search for the earlier output of `base`, for
// StagedOutput::replaceEarlierOutput. The earlier output is the regular files
// of the folder named as the base's output files (links and other files of
// such names are the user's). Of them, the run replaces those it writes, and
// removes the documents (the surface's too) that it does not write and that
// are certainly the base's own (every reference names data of their own
// series, in the state groups of that series, by the name the converter
// writes) where one of their references names a file the run writes. All
// else stays, step files included, and is named in one line. A second line
// names the step files that stay with external links to a file the run
// writes (a name in a link is taken beside its file), by the files their
// links name. `firstStep`: the run's first state when it writes step files;
// only the step files numbered above it are read, none without it. Only the
// base's own documents and such step files are read. Throws when the folder
// cannot be listed.
StagedOutput::EarlierOutput earlierOutputOf(const std::filesystem::path& base,
                                            std::optional<std::uint64_t> firstStep = std::nullopt);

// The line on the earlier output of `base` that stays, from the names of its
// files (without folder): the step files of each series and number width as
// a brace pattern of their numbers. Empty when `names` is.
std::string earlierOutputStays(const std::filesystem::path& base, std::vector<std::string> names);

}  // namespace app
