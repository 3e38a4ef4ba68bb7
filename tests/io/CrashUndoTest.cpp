// What the handler of a crash undoes of an output staging, at each moment of
// a run: the folder is left as it was before the run, or, once the output is
// kept, as the run left it, and never holds a temporary or a file kept aside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "H5TestSupport.h"
#include "core/CrashRecord.h"
#include "core/StagedOutput.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream os;
    os << in.rdbuf();
    files[e.path().filename().string()] = os.str();
  }
  return files;
}

// Step files with long names: enough of them, and of their names, to take
// more than one block of the record.
std::string stepName(int i) {
  return "run_" + std::string(220, 'x') + "_" + std::to_string(i) + ".h5";
}

class CrashUndo : public h5test::ScratchDir {};

}  // namespace

TEST_F(CrashUndo, TheFolderIsAsItWasUntilTheOutputIsKept) {
  struct Moment {
    const char* name;
    std::function<void(StagedOutput&)> reach;
    bool kept;
  };
  const Moment moments[] = {
      {"written", [](StagedOutput&) {}, false},
      {"moved into place", [](StagedOutput& s) { s.place(); }, false},
      {"put back",
       [](StagedOutput& s) {
         s.place();
         EXPECT_THROW(s.putBack("refused"), std::runtime_error);
       },
       false},
      {"kept",
       [](StagedOutput& s) {
         s.place();
         s.keep();
       },
       true},
  };
  for (const int steps : {0, 300})
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(m.name) + ", " + std::to_string(steps) + " step files");
      fs::remove_all(dir());
      fs::create_directories(dir());
      write(dir() / "run.h5", "earlier data");
      write(dir() / "run.33.xdmf", "earlier document");
      write(dir() / "run_d3plot_stp1.h5", "earlier step");
      for (int i = 0; i < steps; i += 2) write(dir() / stepName(i), "earlier " + std::to_string(i));
      const auto before = contents(dir());
      std::map<std::string, std::string> written = {{"run.h5", "new data"}, {"run.33.xdmf", "new document"}};
      for (int i = 0; i < steps; ++i) written[stepName(i)] = "new " + std::to_string(i);

      std::ostringstream warnings;
      StagedOutput staging({}, qdcore::WarningSink(warnings));
      for (const auto& [name, bytes] : written) {
        const auto role = name == "run.33.xdmf" ? StagedOutput::Role::Document : StagedOutput::Role::Data;
        write(staging.create(dir() / name, "failed:", role), bytes);
      }
      staging.replaceEarlierOutput(dir(), [this](const StagedOutput::Written&, const StagedOutput::StopCheck&) {
        return StagedOutput::Earlier{{{dir() / "run_d3plot_stp1.h5", StagedOutput::Role::Data}}, ""};
      });
      m.reach(staging);
      const auto reached = contents(dir());

      EXPECT_EQ(qdcore::CrashRecord::undoAll(), m.kept);
      if (m.kept) {
        EXPECT_EQ(contents(dir()), written);
        EXPECT_EQ(reached, written);
      } else {
        EXPECT_EQ(contents(dir()), before);
      }
      EXPECT_EQ(warnings.str(), "");
    }
}

// A staging that is gone leaves nothing to undo: a file under a name its
// temporary had is another's.
TEST_F(CrashUndo, AStagingThatIsGoneLeavesItsNamesToOthers) {
  fs::path temporary;
  {
    StagedOutput staging;
    temporary = staging.create(dir() / "run.h5", "failed:");
  }
  write(temporary, "another's");
  write(dir() / "run.h5", "earlier data");
  const auto before = contents(dir());
  EXPECT_FALSE(qdcore::CrashRecord::undoAll());
  EXPECT_EQ(contents(dir()), before);
}
