/*
 * Exercises TMPA, a table of named columns with one tag per row. The tests cover its binary
 * section round trip and its single-precision variant, header text and line breaks, count checks
 * that raise read or overflow errors, column and row editing, and tag setters. They also read a
 * legacy version 1 text table through a subclass and save the table to a file. Cells are held
 * column by column: data()[column][row], and setValue and value take the column first. A small
 * Bytes toolkit builds expected sections and input streams, and RecordingTable logs which virtual
 * operations a call reaches.
 */
#include "gammatools/mpa.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "gammatools/memory_stream.h"
#include "gammatools/section_bytes.h"

namespace ostra {
namespace {

using testing::Bytes;
using testing::concat;
using testing::hex;
using testing::written;
using ::testing::ElementsAre;

using Headers = std::vector<std::string>;

// Value a legacy cell receives when its text is not a number: a float 1e38 widened to double, so
// EXPECT_EQ can match it exactly.
constexpr double kNotANumber = static_cast<double>(1e38f);

// Columns A and B of three rows, with two tagged rows.
void fillSample(TMPA& table) {
  // Two columns of three rows; the data assignment below replaces all cells column by column.
  table.Initialize({"A", "B"}, 3);
  table.data() = {{1.0, 2.0, 3.0}, {-1.0, 0.5, 0.0}};
  table.SetAllValid(true);
  // Tag sets tagged to 255 and the reason, so the rows differ: row 1 is tagged, and row 2 gets a
  // default TTag.
  table.Tag(1, 4);
  table.tags()[2] = TTag{};
}

// Golden bytes for fillSample's table, used both for serializeToStream and for the file SaveAs
// writes.
const Bytes kSampleSection = hex(
    "02 10  06 00 00 00  41 0D 0A 42 0D 0A  02 00 00 00  03 00 00 00"
    "00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 40  00 00 00 00 00 00 08 40"
    "00 00 00 00 00 00 F0 BF  00 00 00 00 00 00 E0 3F  00 00 00 00 00 00 00 00"
    "FF 00 00 00  FF FF 04 00  00 00 00 00");

// Compares tags field by field, printing the row number on a mismatch.
void expectSameTable(const TMPA& actual, const TMPA& expected) {
  EXPECT_EQ(actual.getHeaders(), expected.getHeaders());
  EXPECT_EQ(actual.data(), expected.data());
  ASSERT_EQ(actual.tags().size(), expected.tags().size());
  for (size_t r = 0; r < actual.tags().size(); ++r) {
    EXPECT_EQ(actual.tags()[r].valid, expected.tags()[r].valid) << r;
    EXPECT_EQ(actual.tags()[r].tagged, expected.tags()[r].tagged) << r;
    EXPECT_EQ(actual.tags()[r].reason, expected.tags()[r].reason) << r;
  }
}

TEST(MPATest, SectionLayoutAndRoundTrip) {
  TMPA table;
  fillSample(table);
  const Bytes section = written([&](TByteStream& s) { table.serializeToStream(s); });
  // 48 is two columns of three 8-byte cells, 12 is three rows of 4 tag bytes, and 6 is the text of
  // headers A and B.
  EXPECT_EQ(section.size(), 2u + 4 + 6 + 4 + 4 + 48 + 12);
  EXPECT_EQ(section, kSampleSection);

  TMemoryStream stream(section);
  TMPA back;
  // Fills back with other headers and rows first, so the comparison proves reading replaces the
  // whole table.
  back.Initialize({"old"}, 7);
  back.serializeFromStream(stream);
  // The reader must consume exactly the section.
  EXPECT_EQ(stream.remaining(), 0);
  expectSameTable(back, table);
}

TEST(MPATest, TableWithoutColumnsWritesNoRows) {
  TMPA table;
  table.addRows(2);  // rows need a column to exist
  EXPECT_EQ(table.rows(), 0);
  // Only the fixed fields are written, with zero counts, and no cells or tags.
  EXPECT_EQ(written([&](TByteStream& s) { table.serializeToStream(s); }),
            hex("02 10 00 00 00 00 00 00 00 00 00 00 00 00"));
}

TEST(MPATest, HeadersAreStoredInWindows1252) {
  TMPA table;
  // UTF-8 headers are written as single code page bytes. Ω has no such byte, so it is stored as
  // '?' and comes back as "?".
  table.Initialize({"\xC2\xB5Sv/h", "Z\xC3\xA4hler", "\xE2\x82\xAC", "\xCE\xA9"}, 0);
  const Bytes section = written([&](TByteStream& s) { table.serializeToStream(s); });
  // The first 27 bytes are 2 version bytes, a 4-byte length and 21 bytes of header text: 5 + 6 + 1
  // + 1 characters, each header followed by a two-byte break.
  EXPECT_EQ(Bytes(section.begin(), section.begin() + 27),
            hex("02 10 15 00 00 00  B5 53 76 2F 68 0D 0A  5A E4 68 6C 65 72 0D 0A  80 0D 0A  3F 0D 0A"));
  TMemoryStream stream(section);
  TMPA back;
  back.serializeFromStream(stream);
  EXPECT_THAT(back.getHeaders(), ElementsAre("\xC2\xB5Sv/h", "Z\xC3\xA4hler", "\xE2\x82\xAC", "?"));
}

TEST(MPATest, HeaderBlockSplitsAtEveryKindOfLineBreak) {
  struct Case {
    const char* block;
    Headers headers;
  };
  // CR, LF and CRLF each end one header, but LF followed by CR counts as two. A trailing break
  // adds no empty header, and an empty block gives no headers.
  const Case cases[] = {
      {"A\rB\nC\r\n\r\nD", {"A", "B", "C", "", "D"}},
      {"A\r\n", {"A"}},
      {"\r\n", {""}},
      {"\n\r", {"", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    const std::string block = c.block;
    // Version, block length and block, then zero column and row counts, so nothing follows.
    TMemoryStream stream(concat({hex("02 10"), written([&](TByteStream& s) {
                                   s.writeInt32(static_cast<int32_t>(block.size()));
                                   s.writeBytes(block);
                                 }),
                                 hex("00 00 00 00 00 00 00 00")}));
    TMPA table;
    table.serializeFromStream(stream);
    EXPECT_EQ(table.getHeaders(), c.headers) << block;
  }
}

// A section with headers A and B, `columns` x `rows` cells with version
// `version`, `cells` bytes of cells and `tags` bytes after them.
Bytes section(const char* version, const char* columns, const char* rows, const Bytes& cells, const Bytes& tags) {
  // The header block here uses single CR and LF breaks; the parts are joined in file order.
  return concat({hex(version), hex("04 00 00 00 41 0D 42 0A"), hex(columns), hex(rows), cells, tags});
}

TEST(MPATest, SinglePrecisionCellsOfVersion4097AreWidened) {
  // One column of two rows: two 4-byte floats, then 8 tag bytes for the two rows.
  TMemoryStream stream(section("01 10", "01 00 00 00", "02 00 00 00", hex("00 00 C0 3F CD CC CC 3D"),
                               hex("FF 00 00 00 00 FF 01 00")));
  TMPA table;
  table.serializeFromStream(stream);
  // 0.1 is compared as the widened float, because widening keeps the float's rounding.
  EXPECT_THAT(table.data(), ElementsAre(ElementsAre(1.5, static_cast<double>(0.1f))));
  EXPECT_EQ(table.tags()[1].tagged, 255);
  EXPECT_EQ(table.tags()[1].reason, 1);
  EXPECT_EQ(stream.remaining(), 0);

  // Every other version has 64-bit cells.
  TMemoryStream other(section("00 10", "01 00 00 00", "01 00 00 00", hex("00 00 00 00 00 00 F8 3F"), {}));
  table.serializeFromStream(other);
  EXPECT_THAT(table.data(), ElementsAre(ElementsAre(1.5)));
}

TEST(MPATest, MissingTagsMakeEveryRowValid) {
  const Bytes cells = hex("00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 40");
  // No tag bytes, or 5 bytes where two rows need 8: the short block is not applied at all, and the
  // cells still load.
  for (const Bytes& tags : {Bytes{}, hex("00 FF 04 00 00")}) {
    TMemoryStream stream(section("02 10", "01 00 00 00", "02 00 00 00", cells, tags));
    TMPA table;
    table.serializeFromStream(stream);
    ASSERT_EQ(table.tags().size(), 2u);
    for (const TTag& tag : table.tags()) {
      EXPECT_EQ(tag.valid, 255);
      EXPECT_EQ(tag.tagged, 0);
      EXPECT_EQ(tag.reason, 0);
    }
    EXPECT_THAT(table.data(), ElementsAre(ElementsAre(1.0, 2.0)));
  }
}

TEST(MPATest, ReadErrors) {
  struct Case {
    Bytes bytes;
    const char* message;  // nullptr: the stream's read error
  };
  // Cases with a message expect OstraError with that exact text; nullptr cases expect
  // StreamReadError. The version message ends with the file name, which is empty for a new table.
  const char* overflow = "Memory overflow in TMPA.serializeFromStream";
  // Counts the reader accepts but the stream cannot fill end in read errors. Negative counts, or
  // counts beyond what the reader allows, give the overflow message. The version 4097 case lacks
  // bytes for its 4-byte cells.
  const Case cases[] = {
      {hex(""), "cannot read objectversion of MPA file: "},
      {hex("02"), "cannot read objectversion of MPA file: "},
      {hex("02 10 FF FF FF FF"), nullptr},
      {hex("02 10 10 00 00 00 41 0D"), nullptr},
      {hex("02 10 00 00 00 00 01 00 00 00"), nullptr},
      {section("02 10", "01 00 00 00", "FF FF FF 7F", {}, {}), nullptr},
      {section("02 10", "FF FF FF 7F", "01 00 00 00", Bytes(64, 0), {}), nullptr},
      {section("02 10", "02 00 00 00", "01 00 00 00", Bytes(12, 0), {}), nullptr},
      {section("02 10", "01 00 01 00", "00 00 00 00", {}, {}), overflow},
      {section("02 10", "FF FF FF FF", "00 00 00 00", {}, {}), overflow},
      {section("02 10", "01 00 00 00", "FF FF FF FF", {}, {}), overflow},
      {section("02 10", "00 00 00 00", "05 00 00 00", Bytes(16, 0), {}), overflow},
      {section("01 10", "02 00 00 00", "01 00 00 00", Bytes(6, 0), {}), nullptr},
  };
  for (const Case& c : cases) {
    TMemoryStream stream(c.bytes);
    TMPA table;
    try {
      table.serializeFromStream(stream);
      // ADD_FAILURE rather than FAIL, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.bytes.size() << " bytes";
    } catch (const StreamReadError&) {
      EXPECT_EQ(c.message, nullptr) << c.bytes.size();
    } catch (const OstraError& error) {
      ASSERT_NE(c.message, nullptr) << error.what();
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(MPATest, CountsWithinTheStreamAreAccepted) {
  // Columns without rows need no bytes; a table without columns may have
  // rows as long as their tags fit.
  TMemoryStream headed(section("02 10", "00 00 01 00", "00 00 00 00", {}, {}));
  TMPA table;
  table.serializeFromStream(headed);
  // 65536 columns with no rows need no cell bytes, so they are accepted.
  EXPECT_EQ(table.cols(), 65536);
  EXPECT_EQ(table.rows(), 0);
  TMemoryStream tagsOnly(section("02 10", "00 00 00 00", "02 00 00 00", {}, hex("FF 00 00 00 FF FF 00 00")));
  table.serializeFromStream(tagsOnly);
  EXPECT_EQ(table.tags().size(), 2u);
}

TEST(MPATest, ColumnsAreAddedAndInsertedOnceByName) {
  TMPA table;
  table.Initialize({"A", "B", "Stab"}, 2);
  table.data() = {{1, 2}, {3, 4}, {5, 6}};
  try {
    // The duplicate check ignores case: "stab" clashes with "Stab".
    table.addCol("stab");
    FAIL() << "added";
  } catch (const OstraError& error) {
    EXPECT_STREQ(error.what(), "A column with name stab already exists");
  }
  EXPECT_THROW(table.InsertCol(0, "a"), OstraError);
  // With three columns, inserting at 4 is refused, and neither failed call changes the column
  // count.
  EXPECT_THROW(table.InsertCol(4, "X"), OstraError);
  EXPECT_EQ(table.cols(), 3);

  // Inserting before B moves B and Stab right; the new column's cells are -1.
  table.InsertCol(1, "X");
  EXPECT_THAT(table.getHeaders(), ElementsAre("A", "X", "B", "Stab"));
  EXPECT_THAT(table.data(), ElementsAre(ElementsAre(1, 2), ElementsAre(-1, -1), ElementsAre(3, 4),
                                        ElementsAre(5, 6)));
  // addCol appends at the end and returns the new column index.
  EXPECT_EQ(table.addCol("New"), 4);
  EXPECT_THAT(table.data()[4], ElementsAre(-1, -1));
  EXPECT_EQ(table.getHeaders().back(), "New");
}

TEST(MPATest, HeaderSearchIgnoresCase) {
  TMPA table;
  table.Initialize({"Latitude", "Total Cosmics", "Cosmics", "Z\xC3\x84HLER"}, 0);
  // The search matches headers containing the text and returns the first, so "cosmics" finds
  // "Total Cosmics" before "Cosmics".
  EXPECT_EQ(table.HeaderToColumnIndex("cosmics"), 1);
  // Case folding extends to the umlaut: "zähl" finds "ZÄHLER".
  EXPECT_EQ(table.HeaderToColumnIndex("z\xC3\xA4hl"), 3);
  EXPECT_EQ(table.HeaderToColumnIndex("Longitude"), -1);
  // Adding "zähler" is refused next to "ZÄHLER", so the duplicate check folds the umlaut too.
  EXPECT_THROW(table.addCol("z\xC3\xA4hler"), OstraError);
}

// Tags rows by their first cell so that moves can be followed.
void fillNumbered(TMPA& table, int32_t rows) {
  // Column N holds the row number, M ten times it, and each tag's reason is the row number.
  table.Initialize({"N", "M"}, rows);
  for (int32_t r = 0; r < rows; ++r) {
    table.setValue(0, r, r);
    table.setValue(1, r, 10 * r);
    table.tags()[r].reason = static_cast<uint16_t>(r);
  }
}

// Tag reasons in row order, used to follow rows through moves.
std::vector<uint16_t> reasons(const TMPA& table) {
  std::vector<uint16_t> result;
  for (const TTag& tag : table.tags()) result.push_back(tag.reason);
  return result;
}

TEST(MPATest, RemoveRowKeepsTheOtherRowsWithTheirTags) {
  TMPA table;
  fillNumbered(table, 5);
  // Removes rows 1 and 2 of five, leaving rows 0, 3 and 4 with their tags.
  table.removeRow(1, 2);
  EXPECT_THAT(table.data()[0], ElementsAre(0, 3, 4));
  EXPECT_THAT(table.data()[1], ElementsAre(0, 30, 40));
  EXPECT_THAT(reasons(table), ElementsAre(0, 3, 4));
  // Three rows remain, so two rows from index 2 run past the end.
  EXPECT_THROW(table.removeRow(2, 2), OstraError);
  EXPECT_THROW(table.removeRow(-1, 1), OstraError);
  // DeleteRow removes a single row.
  table.DeleteRow(0);
  EXPECT_THAT(table.data()[0], ElementsAre(3, 4));
}

TEST(MPATest, RowsAreAppendedPastedAndInserted) {
  TMPA table;
  fillNumbered(table, 2);
  // A shorter value list zeroes the missing column, and a longer one drops the extras.
  table.appendRow({7});
  table.appendRow({8, 9, 99});
  table.addRow();
  table.addRows(2);
  // Two numbered rows, two appended rows and three added rows of zeros make seven rows, with one
  // tag per row.
  EXPECT_THAT(table.data()[0], ElementsAre(0, 1, 7, 8, 0, 0, 0));
  EXPECT_THAT(table.data()[1], ElementsAre(0, 10, 0, 9, 0, 0, 0));
  EXPECT_EQ(table.tags().size(), 7u);

  // Pasting overwrites the row: column 1 goes from 10 to 0, while the row's tag keeps reason 1.
  table.pasteRow(1, {5});
  EXPECT_EQ(table.value(0, 1), 5);
  EXPECT_EQ(table.value(1, 1), 0);
  EXPECT_EQ(table.tags()[1].reason, 1);

  TMPA numbered;
  fillNumbered(numbered, 3);
  // The new empty row takes index 1 and tag reason 0; the old rows shift down.
  numbered.InsertRow(1);
  EXPECT_THAT(numbered.data()[0], ElementsAre(0, 0, 1, 2));
  EXPECT_THAT(reasons(numbered), ElementsAre(0, 0, 1, 2));
  // Index 5 is beyond the four rows.
  EXPECT_THROW(numbered.InsertRow(5), OstraError);
}

TEST(MPATest, TagOperations) {
  TMPA table;
  fillNumbered(table, 3);
  // Tag sets tagged to 255 and stores the full 16-bit reason.
  table.Tag(2, 0x8001);
  EXPECT_EQ(table.tags()[2].tagged, 255);
  EXPECT_EQ(table.tags()[2].reason, 0x8001);
  table.SetAllValid(true);
  table.SetAllReasons(2);
  EXPECT_THAT(reasons(table), ElementsAre(2, 2, 2));
  // ClearAllTags leaves every row untagged, and the rows stay valid.
  table.ClearAllTags();
  for (const TTag& tag : table.tags()) {
    EXPECT_EQ(tag.valid, 255);
    EXPECT_EQ(tag.tagged, 0);
  }
  table.SetAllValid(false);
  EXPECT_EQ(table.tags()[0].valid, 0);
}

TEST(MPATest, InitializeKeepsCellsInsideTheOldSize) {
  TMPA table;
  fillNumbered(table, 2);
  // Growing from 2×2 to 3×3 keeps the old cells and reasons in place and zeroes the new column and
  // row; the headers are replaced.
  table.Initialize({"X", "Y", "Z"}, 3);
  EXPECT_THAT(table.getHeaders(), ElementsAre("X", "Y", "Z"));
  EXPECT_THAT(table.data(), ElementsAre(ElementsAre(0, 1, 0), ElementsAre(0, 10, 0), ElementsAre(0, 0, 0)));
  EXPECT_THAT(reasons(table), ElementsAre(0, 1, 0));
  // Empty headers and no rows empty the table.
  table.Initialize({}, 0);
  EXPECT_EQ(table.cols(), 0);
  EXPECT_EQ(table.rows(), 0);
}

// Records which overridable operations run, as the GSF container does.
class RecordingTable : public TMPA {
 public:
  // calls is mutable because serializeToStream is const.
  void serializeToStream(TByteStream& stream) const override {
    calls += "write ";
    TMPA::serializeToStream(stream);
  }
  void serializeFromStream(TByteStream& stream) override {
    calls += "read ";
    TMPA::serializeFromStream(stream);
  }
  void addRow() override {
    calls += "addRow ";
    TMPA::addRow();
  }
  void addRows(int32_t count) override {
    calls += "addRows ";
    TMPA::addRows(count);
  }
  void removeRow(int32_t index, int32_t count) override {
    calls += "removeRow ";
    TMPA::removeRow(index, count);
  }
  mutable std::string calls;
};

// fillNumbered's setup calls are made before recording is checked; afterwards, DeleteRow must
// reach the overridden removeRow.
TEST(MPATest, RowOperationsDispatchOnlyWhereTheSubclassExpectsIt) {
  RecordingTable table;
  fillNumbered(table, 3);
  table.addRow();
  table.addRows(2);
  table.DeleteRow(0);
  EXPECT_EQ(table.calls, "addRow addRows removeRow ");
  // Three rows, plus one, plus two, minus one.
  EXPECT_EQ(table.rows(), 5);
}

class LegacyTableTest : public ::testing::Test {
 protected:
  // A version 1 table: 28-byte header whose offsets put the data 3 bytes
  // after it, a header record and one record per row.
  static Bytes legacy(int32_t rows, int32_t columns, const std::string& headerText,
                      const std::vector<std::pair<uint8_t, std::string>>& rowTexts) {
    // Two 16-bit values and six 32-bit fields make the 28-byte header. The row count covers the
    // header record, and the column count covers the leading column that is dropped on reading.
    // Each record is a 32-bit length, a flag byte and its text.
    return written([&](TByteStream& s) {
      s.writeUInt16(1);
      s.writeUInt16(0xBEEF);
      for (int32_t field : {2, 0, 1, rows + 1, columns + 1, 0}) s.writeInt32(field);
      s.writeBytes("xyz");
      s.writeInt32(static_cast<int32_t>(headerText.size()));
      s.writeUInt8(0);
      s.writeBytes(headerText);
      for (const auto& [flag, text] : rowTexts) {
        s.writeInt32(static_cast<int32_t>(text.size()));
        s.writeUInt8(flag);
        s.writeBytes(text);
      }
    });
  }
};

TEST_F(LegacyTableTest, ReadsAndConvertsThroughTheActualClass) {
  // The first field of each record is dropped, as is the first header. Cells that are not numbers,
  // or that are missing, such as the third row's last one, become kNotANumber.
  const Bytes bytes = legacy(3, 2, "Nr\r\nDose\r\nZ\xE4hler\r\n",
                             {{0, "1\r\n1.5\r\n-2\r\n"}, {7, "2\r\nx\r\n 3e2 \r\n"}, {0, "3\r\n4"}});
  // The table may sit anywhere in a stream: offsets count from its start.
  const Bytes stored = concat({hex("AA BB CC"), bytes, hex("DD")});
  TMemoryStream stream(stored);
  // Reading starts after the three-byte prefix.
  stream.seek(3);
  RecordingTable table;
  table.serializeFromStream(stream);

  // Reading a legacy table goes on to write the table and read it back, and all three calls reach
  // the subclass.
  EXPECT_EQ(table.calls, "read write read ");
  EXPECT_THAT(table.getHeaders(), ElementsAre("Dose", "Z\xC3\xA4hler"));
  EXPECT_THAT(table.data(), ElementsAre(ElementsAre(1.5, kNotANumber, 4), ElementsAre(-2, 300, kNotANumber)));
  EXPECT_EQ(table.tags()[0].valid, 255);
  EXPECT_EQ(table.tags()[0].tagged, 0);
  EXPECT_EQ(table.tags()[1].tagged, 255);
  // The conversion leaves the input stream's bytes unchanged.
  EXPECT_EQ(stream.bytes(), stored);
  // The position ends just past the table, before the trailing byte.
  EXPECT_EQ(stream.position(), static_cast<int64_t>(3 + bytes.size()));
}

TEST_F(LegacyTableTest, NumbersUseAPointAndAnythingElseIsNotANumber) {
  // Only a plain decimal with a point is accepted, with optional sign, exponent and surrounding
  // blanks. Commas, inner blanks, hex, inf, nan, empty text and out-of-range values all give the
  // marker.
  const std::pair<const char*, double> cases[] = {
      {"2", 2},          {"-3.25", -3.25}, {"+4", 4},        {"  5 ", 5},  {"1e3", 1000},
      {".5", 0.5},       {"7.", 7},        {"1,5", kNotANumber}, {"", kNotANumber}, {"abc", kNotANumber},
      {"inf", kNotANumber}, {"nan", kNotANumber}, {"1e999", kNotANumber}, {"0x10", kNotANumber},
      {"-", kNotANumber}, {"1 2", kNotANumber},
  };
  for (const auto& [text, value] : cases) {
    // One row whose dropped first field is 0, followed by the text under test.
    TMemoryStream stream(legacy(1, 1, "Nr\r\nV\r\n", {{0, std::string("0\r\n") + text}}));
    TMPA table;
    table.serializeFromStream(stream);
    EXPECT_EQ(table.value(0, 0), value) << text;
  }
}

TEST_F(LegacyTableTest, ImpossibleCountsAndPositions) {
  Bytes cut = legacy(2, 1, "Nr\r\nV\r\n", {{0, "0\r\n1"}, {0, "0\r\n1"}});
  // Cuts the last record short, giving a read error rather than an overflow message.
  cut.resize(cut.size() - 2);
  const std::pair<Bytes, const char*> cases[] = {
      {legacy(1000, 1, "Nr\r\nV\r\n", {{0, "0\r\n1"}}), "Memory overflow in TMPA.readVersion1MPAfile"},
      {legacy(1, 100000, "", {}), "Memory overflow in TMPA.readVersion1MPAfile"},
      {legacy(-2, 1, "", {}), "Memory overflow in TMPA.readVersion1MPAfile"},
      {legacy(1, -2, "", {}), "Memory overflow in TMPA.readVersion1MPAfile"},
      {cut, nullptr},
  };
  for (const auto& [bytes, message] : cases) {
    TMemoryStream stream(bytes);
    TMPA table;
    try {
      table.serializeFromStream(stream);
      ADD_FAILURE() << "no error";
    } catch (const StreamReadError&) {
      EXPECT_EQ(message, nullptr);
    } catch (const OstraError& error) {
      ASSERT_NE(message, nullptr) << error.what();
      EXPECT_STREQ(error.what(), message);
    }
  }
  // Offsets that point outside the stream.
  Bytes outside = legacy(0, 0, "", {});
  // Overwrites the low two bytes of the first 32-bit field, which follows the two 16-bit values.
  outside[4] = 0xFF;
  outside[5] = 0xFF;
  TMemoryStream stream(outside);
  TMPA table;
  EXPECT_THROW(table.serializeFromStream(stream), StreamReadError);
}

class MPAFileTest : public ::testing::Test {
 protected:
  // Removes the saved file after each test, whether or not it passed.
  void TearDown() override { std::remove(path_.c_str()); }
  const std::string path_ = std::string(OSTRA_BINARY_DIR) + "/mpa_test.mpa";
};

TEST_F(MPAFileTest, SaveAsWritesTheSection) {
  TMPA table;
  fillSample(table);
  // SaveAs also records the path, which later appears in error messages.
  table.SaveAs(path_);
  EXPECT_EQ(table.filename(), path_);
  std::ifstream file(path_, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, kSampleSection);

  // The file name appears in the message of a section without a version.
  TMemoryStream empty;
  try {
    table.serializeFromStream(empty);
    FAIL() << "read";
  } catch (const OstraError& error) {
    EXPECT_EQ(error.what(), "cannot read objectversion of MPA file: " + path_);
  }
  // A path into a directory that does not exist fails with OstraError.
  EXPECT_THROW(table.SaveAs(path_ + ".missing/x.mpa"), OstraError);
}

}  // namespace
}  // namespace ostra
