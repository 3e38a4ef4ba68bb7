// Title sections decoded from memory, in both word sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "d3plot/TitleHandler.h"
#include "d3plot/Words.h"
#include "ExpectError.h"
#include "WordBuffer.h"

namespace {

using d3plot::Word4;
using d3plot::Word8;
using testing::HasSubstr;

// Words of a title section, written the way LS-DYNA lays them out.
template <class W>
struct Section {
  std::string bytes;

  Section() { marker(); }
  // Narrows the value to the word type's integer, so an id takes 4 or 8 bytes; returning the
  // section lets records be chained in the order they lie in it.
  Section& word(std::int64_t v) {
    wordbuf::putInts<W>(bytes, {v});
    return *this;
  }
  // The marker is a real word, not an integer; 999999 is below 2^24, so a 4-byte real holds it
  // exactly.
  Section& marker() {
    wordbuf::putReals<W>(bytes, {-999999.0});
    return *this;
  }
  // Takes 72 bytes whatever the word size, that is 18 words of 4 bytes or 9 of 8: shorter texts
  // are filled with blanks, longer ones are cut.
  Section& text(std::string s) {
    s.resize(72, ' ');
    bytes += s;
    return *this;
  }
  Section& headerTitle(const std::string& s) { return word(90000).text(s); }
  // Writes the identifier, the count, then an id word and 72 title bytes per entry: two entries in
  // 4-byte words take 8 + 2 * 76 = 160 bytes. An empty list still writes its identifier and a
  // count of 0.
  Section& list(std::int64_t id, const std::vector<std::pair<std::int64_t, std::string>>& entries) {
    word(id).word(static_cast<std::int64_t>(entries.size()));
    for (const auto& [n, t] : entries) word(n).text(t);
    return *this;
  }
  // Appends the closing marker to the section itself before copying it out, so it belongs last and
  // is called once; a second call would leave two markers at the end.
  std::vector<char> done() {
    marker();
    return {bytes.begin(), bytes.end()};
  }
};

std::string dump(const TitleHandler& th) {
  std::ostringstream os;
  os << th;
  return os.str();
}

template <class W>
class TitleSection : public testing::Test {};
using WordTypes = testing::Types<Word4, Word8>;
TYPED_TEST_SUITE(TitleSection, WordTypes);

// The expected dump right-aligns ids to the longest id of their own list: 100 makes the part
// column 3 wide, 1234 the contact column 4. Titles lose the blanks around them and a leading tab.
TYPED_TEST(TitleSection, ReadsAllThreeRecordsInAnyOrder) {
  Section<TypeParam> s;
  s.list(90002, {{5, "contact A"}, {1234, "  B  "}})
      .headerTitle("  model title  ")
      .list(90001, {{7, "Steel"}, {12, "\tPlate"}, {100, "Shell"}});
  TitleHandler th(s.done(), TypeParam::size);

  ASSERT_TRUE(th.hasHeaderTitle());
  EXPECT_EQ(th.headerTitle(), "model title");
  ASSERT_EQ(th.numPartTitles(), 3u);
  EXPECT_EQ(th.partIdAt(0), 7);
  EXPECT_EQ(th.partTitleAt(1), "Plate");
  EXPECT_EQ(th.partIdAt(2), 100);
  ASSERT_EQ(th.numContactTitles(), 2u);
  EXPECT_EQ(th.contactIdAt(1), 1234);
  EXPECT_EQ(th.contactTitleAt(1), "B");

  EXPECT_EQ(dump(th),
            "Title/Part/Contact information:\n"
            "  -- Header: model title\n"
            "  -- Parts: \n"
            "     [mat-id:  7] Steel\n"
            "     [mat-id: 12] Plate\n"
            "     [mat-id:100] Shell\n"
            "  -- Contacts: \n"
            "     [mat-id:   5] contact A\n"
            "     [mat-id:1234] B\n");
}

TYPED_TEST(TitleSection, IdsKeepTheirSign) {
  Section<TypeParam> s;
  s.list(90001, {{-3, "neg"}, {2147483647, "max"}});
  TitleHandler th(s.done(), TypeParam::size);
  EXPECT_EQ(th.partIdAt(0), -3);
  EXPECT_EQ(th.partIdAt(1), 2147483647);
}

TYPED_TEST(TitleSection, HeaderTitleAloneDumpsNoneForBothLists) {
  Section<TypeParam> s;
  s.headerTitle("only");
  TitleHandler th(s.done(), TypeParam::size);
  EXPECT_EQ(th.numPartTitles(), 0u);
  EXPECT_EQ(th.numContactTitles(), 0u);
  EXPECT_EQ(dump(th),
            "Title/Part/Contact information:\n"
            "  -- Header: only\n"
            "  -- Parts: (NONE)\n"
            "  -- Contacts: (NONE)\n");
  expectRuntimeError([&] { th.partIdAt(0); }, "TitleHandler::partTitleAt: No part titles available");
  expectRuntimeError([&] { th.partTitleAt(0); }, "TitleHandler::partTitleAt: No part titles available");
  expectRuntimeError([&] { th.contactIdAt(0); }, "TitleHandler::contactTitleAt: No contact titles available");
  expectRuntimeError([&] { th.contactTitleAt(0); }, "TitleHandler::contactTitleAt: No contact titles available");
}

// A record with count 0 makes the list present, so index 0 fails as out_of_range instead of the
// runtime_error of an absent list. out_of_range is a logic_error, so a handler for runtime_error
// does not catch it. The dump shows (NONE) in both cases.
TYPED_TEST(TitleSection, EmptyListIsPresentButOutOfRange) {
  Section<TypeParam> s;
  s.list(90001, {});
  TitleHandler th(s.done(), TypeParam::size);
  EXPECT_FALSE(th.hasHeaderTitle());
  EXPECT_EQ(th.numPartTitles(), 0u);
  EXPECT_THROW(th.partTitleAt(0), std::out_of_range);
  EXPECT_THAT(dump(th), HasSubstr("  -- Header: (NONE)\n  -- Parts: (NONE)\n"));
  expectRuntimeError([&] { th.headerTitle(); }, "TitleHandler::headerTitle: No header title found!");
}

TYPED_TEST(TitleSection, LaterRecordReplacesEarlierOne) {
  Section<TypeParam> s;
  s.list(90001, {{1, "a"}, {2, "b"}}).headerTitle("first").list(90001, {{9, "c"}}).headerTitle("second");
  TitleHandler th(s.done(), TypeParam::size);
  ASSERT_EQ(th.numPartTitles(), 1u);
  EXPECT_EQ(th.partIdAt(0), 9);
  EXPECT_EQ(th.headerTitle(), "second");
}

TYPED_TEST(TitleSection, TitlesAreCutAtTheFirstNulThenTrimmed) {
  Section<TypeParam> s;
  // The explicit length 15 keeps the embedded NULs, at which a plain literal would end: 14
  // characters and the literal's own NUL. text() adds blanks after the junk, so only the cut at
  // the first NUL gives "Steel".
  s.list(90001, {{1, std::string("  Steel \0\0junk", 15)},
                 {2, std::string(72, ' ')},
                 {3, std::string(72, '\0')},
                 {4, std::string(72, 'x')}});
  TitleHandler th(s.done(), TypeParam::size);
  EXPECT_EQ(th.partTitleAt(0), "Steel");
  EXPECT_EQ(th.partTitleAt(1), "");
  EXPECT_EQ(th.partTitleAt(2), "");
  EXPECT_EQ(th.partTitleAt(3), std::string(72, 'x'));
  EXPECT_THAT(dump(th), HasSubstr("     [mat-id:2] \n"));
}

TYPED_TEST(TitleSection, SingleWordBeforeTheMarkerIsNotAnIdentifier) {
  Section<TypeParam> s;
  // After a complete record, one leftover word ends the read quietly, though 90001 is a known
  // identifier. Directly after the first marker such a word is taken as an identifier, as the case
  // "count word missing" below shows.
  s.headerTitle("t").word(90001);
  TitleHandler th(s.done(), TypeParam::size);
  EXPECT_EQ(th.headerTitle(), "t");
  EXPECT_EQ(th.numPartTitles(), 0u);
}

// The second marker right after the first: no records, every list absent.
TYPED_TEST(TitleSection, MarkerRightAfterMarkerIsASectionWithoutRecords) {
  const TitleHandler th(Section<TypeParam>().done(), TypeParam::size);
  EXPECT_FALSE(th.hasHeaderTitle());
  EXPECT_EQ(th.numPartTitles(), 0u);
  EXPECT_EQ(th.numContactTitles(), 0u);
  expectRuntimeError([&] { th.partTitleAt(0); }, "TitleHandler::partTitleAt: No part titles available");
  expectRuntimeError([&] { th.contactIdAt(0); }, "TitleHandler::contactTitleAt: No contact titles available");
  EXPECT_EQ(dump(th), "Title/Part/Contact information:\n  -- Header: (NONE)\n  -- Parts: (NONE)\n"
                      "  -- Contacts: (NONE)\n");
}

// Malformed sections end with an error naming the title section, never with a
// read beyond it.
TYPED_TEST(TitleSection, MalformedSectionsFailWithTheirText) {
  struct Case {
    const char* name;
    std::vector<char> bytes;
    std::string error;
  };
  // Returns a copy of the section, as the lambda's deduced type drops the reference; the chained
  // calls therefore do not work on a destroyed temporary.
  auto header72 = [] { return Section<TypeParam>().headerTitle("t"); };
  std::vector<Case> cases;
  cases.push_back({"unknown id", Section<TypeParam>().word(12345).word(0).done(),
                   "TitleHandler::initialize_: Unknown identifier '12345'."});
  cases.push_back({"unknown later id", header72().word(-7).word(0).done(),
                   "TitleHandler::initialize_: Unknown identifier '-7'."});
  cases.push_back({"negative count", Section<TypeParam>().word(90001).word(-1).done(),
                   "TitleHandler::readTitleList_: part-title record: count '-1' is negative"});
  // The count passes the sign check but needs 2147483647 * 76 bytes in 4-byte words, about 163 GB,
  // a product that does not fit in 32 bits.
  cases.push_back({"huge count", Section<TypeParam>().word(90002).word(std::int64_t{2147483647}).done(),
                   "TitleHandler::readTitleList_: contact-title record of 2147483647 entries reaches past the "
                   "end of the title section"});
  {
    Section<TypeParam> s;
    s.word(90001).word(2).word(1).text("one");
    cases.push_back({"one entry short", s.done(),
                     "TitleHandler::readTitleList_: part-title record of 2 entries reaches past the end of the "
                     "title section"});
  }
  {
    Section<TypeParam> s;
    s.word(90000);
    // 64 blanks and the marker make 72 bytes in 8-byte words: the title would just fit if the
    // closing marker counted as room for it. The expected error shows that it does not.
    s.bytes.resize(s.bytes.size() + 64, ' ');
    cases.push_back({"short header title", s.done(),
                     "TitleHandler::readTitle_: header-title record reaches past the end of the title section"});
  }
  cases.push_back({"count word missing", Section<TypeParam>().word(90002).done(),
                   "TitleHandler::readTitleList_: contact-title record reaches past the end of the title section"});
  cases.push_back({"not whole words", [] {
                     // One byte after the closing marker: 3 words, 72 bytes of title and 1 make 85
                     // bytes for 4-byte words and 97 for 8-byte words, neither a multiple of the
                     // word size.
                     auto b = Section<TypeParam>().headerTitle("t").done();
                     b.push_back(0);
                     return b;
                   }(),
                   "TitleHandler::initialize_: the title section holds " +
                       std::to_string(3 * TypeParam::size + 72 + 1) + " bytes, not two or more words"});
  cases.push_back({"one word", std::vector<char>(TypeParam::size, 0),
                   "TitleHandler::initialize_: the title section holds " + std::to_string(TypeParam::size) +
                       " bytes, not two or more words"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRuntimeError([&] { TitleHandler(c.bytes, TypeParam::size); }, c.error);
  }
}

}  // namespace
