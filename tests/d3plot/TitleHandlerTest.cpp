// Title sections of roots written by the fixture writer, read through the family's file handler.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

#include <sstream>
#include <stdexcept>
#include <string>

#include "d3plot/FileHandler.h"
#include "d3plot/TitleHandler.h"
#include "d3plot/Words.h"
#include "ExpectError.h"
#include "ScratchFiles.h"
#include "support/D3plotWriter.h"

namespace {

template <class W>
class TitleHandlerFile : public testing::Test {
 protected:
  fixture::TempDir dir;
  std::filesystem::path root() const { return dir.path() / "d3plot"; }
};
using WordTypes = testing::Types<d3plot::Word4, d3plot::Word8>;
TYPED_TEST_SUITE(TitleHandlerFile, WordTypes);

TYPED_TEST(TitleHandlerFile, ReadsHeaderPartAndContactTitles) {
  fixture::D3plotWriter w(TypeParam::size);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}};
  w.model.beams = {{1, 2, 2, 0, 0, 1}};
  w.model.titles.header("Crash model");
  // User part ids, as LS-DYNA writes them.
  w.model.titles.parts({{1000, "Steel"}, {2000000, std::string("Plate\0junk", 10)}});
  w.model.titles.contacts({{3, "tied"}});
  w.write(this->root());

  const FileHandler fh(this->root(), TypeParam::size);
  const TitleHandler th(fh, TypeParam::size);
  EXPECT_EQ(th.headerTitle(), "Crash model");
  ASSERT_EQ(th.numPartTitles(), 2u);
  EXPECT_EQ(th.partIdAt(0), 1000);
  EXPECT_EQ(th.partTitleAt(0), "Steel");
  EXPECT_EQ(th.partIdAt(1), 2000000);
  EXPECT_EQ(th.partTitleAt(1), "Plate");
  ASSERT_EQ(th.numContactTitles(), 1u);
  EXPECT_EQ(th.contactIdAt(0), 3);
  EXPECT_EQ(th.contactTitleAt(0), "tied");

  std::ostringstream os;
  os << th;
  EXPECT_EQ(os.str(),
            "Title/Part/Contact information:\n"
            "  -- Header: Crash model\n"
            "  -- Parts: \n"
            "     [mat-id:   1000] Steel\n"
            "     [mat-id:2000000] Plate\n"
            "  -- Contacts: \n"
            "     [mat-id:3] tied\n");
}

// A root without title records: the second marker follows the first directly.
TYPED_TEST(TitleHandlerFile, SectionWithoutRecordsHasNoTitles) {
  fixture::D3plotWriter w(TypeParam::size);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}};
  w.model.beams = {{1, 2, 2, 0, 0, 1}};
  const fixture::Family written = w.write(this->root());
  ASSERT_EQ(written.eofPos2, written.eofPos1 + 1);

  const FileHandler fh(this->root(), TypeParam::size);
  const TitleHandler th(fh, TypeParam::size);
  EXPECT_FALSE(th.hasHeaderTitle());
  EXPECT_EQ(th.numPartTitles(), 0u);
  EXPECT_EQ(th.numContactTitles(), 0u);
  std::ostringstream os;
  os << th;
  EXPECT_EQ(os.str(), "Title/Part/Contact information:\n  -- Header: (NONE)\n  -- Parts: (NONE)\n"
                      "  -- Contacts: (NONE)\n");
}

TYPED_TEST(TitleHandlerFile, CountPastTheSecondMarkerFails) {
  fixture::D3plotWriter w(TypeParam::size);
  w.model.titles.header("h");
  w.insert(fixture::Spot::BeforeSecondMarker, {90001, 3, 1});
  w.write(this->root());
  const FileHandler fh(this->root(), TypeParam::size);
  expectRuntimeError(
      [&] { TitleHandler(fh, TypeParam::size); },
      "TitleHandler::readTitleList_: part-title record of 3 entries reaches past the end of the title section");
}

// The root up to its second marker, a hole of 3.5 GiB, then the marker and
// what follows it: the section is read record by record, so the identifier
// that the hole holds ends the read after a few words, in an address space far
// smaller than the distance between the markers. Between the records `stop`
// is asked, and ends the read.
TYPED_TEST(TitleHandlerFile, AHoleBeforeTheSecondMarkerIsNotReadWhole) {
  fixture::D3plotWriter w(TypeParam::size);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}};
  w.model.beams = {{1, 2, 2, 0, 0, 1}};
  w.model.titles.header("Crash model");
  w.model.titles.parts({{1000, "Steel"}});
  const fixture::Family written = w.write(this->root());
  const std::vector<unsigned char>& bytes = written.bytes[0];
  const std::int64_t cut = written.eofPos2 * TypeParam::size;
  const std::int64_t hole = std::int64_t{7} << 29;
  {
    std::ofstream out(this->root(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), cut);
    out.seekp(static_cast<std::streamoff>(cut + hole));
    out.write(reinterpret_cast<const char*>(bytes.data() + cut), static_cast<std::streamsize>(bytes.size()) - cut);
  }
  EXPECT_EXIT(scratch::reportInSmallAddressSpace([&] {
                const FileHandler fh(this->root(), TypeParam::size);
                return std::to_string(TitleHandler(fh, TypeParam::size).numPartTitles()) + " part titles";
              }),
              testing::ExitedWithCode(0), "^TitleHandler::initialize_: Unknown identifier '0'.\n$");

  const FileHandler fh(this->root(), TypeParam::size);
  expectRuntimeError([&] { TitleHandler(fh, TypeParam::size, [] { throw std::runtime_error("stopped"); }); },
                     "stopped");
}

// A part-title list longer than the control words allow is refused before
// its entries are read; a contact-title list has no such bound.
TYPED_TEST(TitleHandlerFile, PartTitleListsLongerThanAllowedAreRefused) {
  fixture::D3plotWriter w(TypeParam::size);
  w.model.titles.parts({{1, "a"}, {2, "b"}, {3, "c"}});
  w.model.titles.contacts({{1, "x"}, {2, "y"}, {3, "z"}});
  w.write(this->root());
  const FileHandler fh(this->root(), TypeParam::size);
  const struct {
    std::optional<std::int64_t> maxParts;
    const char* result;
  } cases[] = {
      {std::nullopt, "3 part titles, 3 contact titles"},
      {3, "3 part titles, 3 contact titles"},
      {2, "TitleHandler::readTitleList_: part-title record of 3 entries, the control words allow for 2 parts "
          "(NMMAT, NUMMAT8 + NUMMAT2 + NUMMAT4 + NUMMATT)"},
      {0, "TitleHandler::readTitleList_: part-title record of 3 entries, the control words allow for 0 parts "
          "(NMMAT, NUMMAT8 + NUMMAT2 + NUMMAT4 + NUMMATT)"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      const TitleHandler th(fh, TypeParam::size, {}, c.maxParts);
      got = std::to_string(th.numPartTitles()) + " part titles, " + std::to_string(th.numContactTitles()) +
            " contact titles";
    } catch (const std::runtime_error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << (c.maxParts ? *c.maxParts : -1);
  }
}

// A count that fits a section made long by a hole of 3.5 GiB, far above the
// parts allowed: refused at once, in an address space far smaller than the
// list would take.
TYPED_TEST(TitleHandlerFile, APartTitleCountOverAHoleIsRefusedBeforeTheListIsRead) {
  fixture::D3plotWriter w(TypeParam::size);
  w.model.nodes = {{0, 0, 0}, {1, 0, 0}};
  w.model.beams = {{1, 2, 2, 0, 0, 1}};
  const std::int64_t entryBytes = TypeParam::size + 72;
  const std::int64_t hole = std::int64_t{7} << 29;
  const std::int64_t count = hole / entryBytes;
  w.insert(fixture::Spot::BeforeSecondMarker, {90001, count});
  const fixture::Family written = w.write(this->root());
  const std::vector<unsigned char>& bytes = written.bytes[0];
  const std::int64_t cut = written.eofPos2 * TypeParam::size;
  {
    std::ofstream out(this->root(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), cut);
    out.seekp(static_cast<std::streamoff>(cut + count * entryBytes));
    out.write(reinterpret_cast<const char*>(bytes.data() + cut), static_cast<std::streamsize>(bytes.size()) - cut);
  }
  EXPECT_EXIT(scratch::reportInSmallAddressSpace([&] {
                const scratch::Deadline deadline(20);
                const FileHandler fh(this->root(), TypeParam::size);
                return std::to_string(TitleHandler(fh, TypeParam::size, {}, 1).numPartTitles()) + " part titles";
              }),
              testing::ExitedWithCode(0),
              "^TitleHandler::readTitleList_: part-title record of " + std::to_string(count) +
                  " entries, the control words allow for 1 parts \\(NMMAT, NUMMAT8 \\+ NUMMAT2 \\+ NUMMAT4 \\+ "
                  "NUMMATT\\)\n$");
}

}  // namespace
