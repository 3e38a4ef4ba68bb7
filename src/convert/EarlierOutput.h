#pragma once
// The earlier output that a conversion into a base replaces: the files of the
// base in its folder that are certainly that base's own.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/StagedOutput.h"

namespace app {

// One data reference of an XDMF document: "run.h5:/d3plot_stp0/grid33/coordinates",
// the text of the element as an XML reader gives it (references and CDATA
// decoded, white space around it taken off), split at its first ".h5:/".
struct DataReference {
  std::string file;
  std::string path;
};

// Gives `take` each data reference of `document` in turn, read in pieces,
// asking `check` before each; false when the document cannot be read: not a
// regular file (or a link to one), not well-formed, holding an entity
// reference or a node of more than a mebibyte. What `check` throws ends the
// reading.
bool forEachDataReference(const std::filesystem::path& document,
                          const std::function<void(const DataReference&)>& take,
                          const StagedOutput::StopCheck& check = {});

// The earlier files of `base` that a new conversion into it removes, for
// StagedOutput::replaceEarlierOutput; only regular files, never links:
//  - the documents of the base (and of its surface) that the run does not
//    write and whose every reference names data of their own series in the
//    state groups of that series: a document of another base whose name looks
//    like one of this base's (base "run_bem" beside base "run") names other
//    groups or other files;
//  - the step files of the base that no document staying in the folder names,
//    in whatever spelling: a reference is taken relative to its document's
//    folder and compared by file identity. A document that cannot be read
//    may name any of them: then they all stay.
// Throws when the folder cannot be listed.
StagedOutput::EarlierOutput earlierOutputOf(const std::filesystem::path& base);

}  // namespace app
