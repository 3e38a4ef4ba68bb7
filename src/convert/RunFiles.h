#pragma once
// The files a conversion reads and the names of the files it writes, known
// before the database is opened: for the checks that keep a file the run
// creates itself (the log, the parameter file) off the user's data.
#include <filesystem>
#include <vector>

namespace app {

// The root and its family files, as the reader will find them; just the root
// when the folder cannot be listed, nothing when the root does not exist.
std::vector<std::filesystem::path> databaseFiles(const std::filesystem::path& root);

// Whether a conversion into the output base `base` could write `file`: the
// data, the documents and the step files of that base, and those of its
// boundary-element surface output; compared with links resolved, and with
// case folded in a folder that does not tell upper from lower case.
bool isConversionOutput(const std::filesystem::path& base, const std::filesystem::path& file);

}  // namespace app
