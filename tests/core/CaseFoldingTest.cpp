// Names compared as a folder that ignores case compares them: Unicode's
// simple case folding over UTF-8, other bytes kept; and the probe that tells
// such a folder from one that keeps case apart.
#include "core/CaseFolding.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/D3plotWriter.h"
#include "support/SmallDisk.h"

namespace {

namespace fs = std::filesystem;

TEST(CaseFolding, FoldsUtf8BySimpleCaseFoldingAndKeepsOtherBytes) {
  struct Case {
    std::string name;
    std::string folded;
  };
  const Case cases[] = {
      {"Run_D3PLOT_stp7.H5", "run_d3plot_stp7.h5"},
      {"\xC3\x89.h5", "\xC3\xA9.h5"},                   // É: é
      {"\xC3\xA9", "\xC3\xA9"},                         // é stays
      {"\xC3\x80\xC3\x9E", "\xC3\xA0\xC3\xBE"},         // ÀÞ: àþ
      {"\xC3\x97", "\xC3\x97"},                         // the multiplication sign between them stays
      {"\xCE\xA3\xCF\x83\xCF\x82", "\xCF\x83\xCF\x83\xCF\x83"},  // Σσς: σσσ
      {"\xE2\x84\xAA", "k"},                            // KELVIN SIGN: k
      {"\xC4\x80\xC4\x81\xC4\xAE", "\xC4\x81\xC4\x81\xC4\xAF"},  // ĀāĮ: āāį, every second code point
      {"\xC5\xBF", "s"},                                // long s: s
      {"\xC3\x9F", "\xC3\x9F"},                         // ß: only a full folding makes it "ss"
      {"\xE1\xBA\x9E", "\xC3\x9F"},                     // capital sharp s: ß
      {"\xC4\xB0", "\xC4\xB0"},                         // İ: Turkic folding only
      {"\xD0\x96\xD5\x80", "\xD0\xB6\xD5\xB0"},         // Cyrillic Ж, Armenian Հ
      {"\xE1\x8F\xB8", "\xE1\x8F\xB0"},                 // Cherokee small letter ye: its capital
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},         // Deseret long I (4 bytes)
      {"\xEF\xBC\xA1", "\xEF\xBD\x81"},                 // fullwidth A
      // Not UTF-8: the bytes stay, the letters around them fold.
      {"A\xC9Z", "a\xC9z"},
      {"\xC3", "\xC3"},
      {"\xC3\x89\xFF\xC3", "\xC3\xA9\xFF\xC3"},
      {"\xE0\x80\x80", "\xE0\x80\x80"},                 // overlong
      {"\xED\xA0\x80X", "\xED\xA0\x80x"},               // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qdcore::foldedCase(c.name), c.folded);
  }
}

TEST(CaseFolding, AFolderFoldsCaseWhereAnotherSpellingOfAListedNameReachesAFile) {
  const fixture::TempDir tmp;
  const testsupport::SmallDisk disk(tmp.path() / "disk", 16 << 20, testsupport::SmallDisk::Kind::ExFat);
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path blind = disk.folder();
  const fs::path keeps = tmp.path() / "keeps";
  fs::create_directories(keeps);
  EXPECT_FALSE(qdcore::foldsCase(blind));  // nothing to tell by
  EXPECT_FALSE(qdcore::foldsCase(keeps));
  for (const fs::path& folder : {blind, keeps}) std::ofstream(folder / "123") << "x";
  EXPECT_FALSE(qdcore::foldsCase(blind));
  for (const fs::path& folder : {blind, keeps}) std::ofstream(folder / "Run.h5") << "x";
  EXPECT_TRUE(qdcore::foldsCase(blind));
  EXPECT_FALSE(qdcore::foldsCase(keeps));
  std::ofstream(keeps / "rUN.H5") << "x";
  EXPECT_FALSE(qdcore::foldsCase(keeps));
  EXPECT_FALSE(qdcore::foldsCase(keeps / "missing"));

  EXPECT_TRUE(qdcore::spellingsOfOneName(blind / "RUN.h5", blind / "run.h5"));
  EXPECT_TRUE(qdcore::spellingsOfOneName(blind / "\xC3\x89.json", blind / "\xC3\xA9.json"));
  EXPECT_FALSE(qdcore::spellingsOfOneName(blind / "run.h5", blind / "run.h5"));
  EXPECT_FALSE(qdcore::spellingsOfOneName(blind / "RUN.h5", blind / "run.h6"));
  EXPECT_FALSE(qdcore::spellingsOfOneName(blind / "RUN.h5", keeps / "run.h5"));
  EXPECT_FALSE(qdcore::spellingsOfOneName(keeps / "RUN.h5", keeps / "run.h5"));
}

}  // namespace
