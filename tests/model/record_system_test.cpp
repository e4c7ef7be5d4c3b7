/*
 * Checks TRecordSystem, which holds five texts: host name, Dorvak ID, object version, carrier
 * version and PSU version. A new system writes no id. readFromJSON does not take the id from the
 * text. A failed read returns false instead of throwing and keeps the members already read before
 * the failure.
 */
#include "model/record_system.h"

#include <gtest/gtest.h>

#include "model/parse_json.h"

namespace ostra {
namespace {

TEST(RecordSystemTest, NewSystemWritesFiveEmptyTextsAndNoId) {
  EXPECT_EQ(TRecordSystem().asJSONString(),
            R"({"Hostname":"","DorvakID":"","objectVersion":"","CarrierVersion":"","PSUVersion":""})");
}

TEST(RecordSystemTest, ReadsTheFiveTextsButNotTheId) {
  TRecordSystem system;
  // The input carries id 5, a numeric objectVersion and a null PSUVersion.
  ASSERT_TRUE(system.readFromJSON(*parseJSON(
      R"({"id":5,"Hostname":"ostra-7","DorvakID":"D1","objectVersion":1,"CarrierVersion":"2.1","PSUVersion":null})")));
  // The id in the text is not read, so it stays -1 and is not written.
  EXPECT_EQ(system.id(), -1);
  // The number is written back as text and the null as an empty string.
  EXPECT_EQ(system.asJSONString(),
            R"({"Hostname":"ostra-7","DorvakID":"D1","objectVersion":"1","CarrierVersion":"2.1","PSUVersion":""})");
}

TEST(RecordSystemTest, ReadingErrorsGiveFalseAndKeepWhatWasRead) {
  TRecordSystem system("old", "old", "old", "old", "old");
  // Members are read in order until the object given for objectVersion fails. Host name and Dorvak
  // ID are already replaced by then, while PSU version keeps "old".
  EXPECT_FALSE(system.readFromJSON(
      *parseJSON(R"({"Hostname":"h","DorvakID":"d","objectVersion":{"v":1},"PSUVersion":"p"})")));
  EXPECT_EQ(system.hostName(), "h");
  EXPECT_EQ(system.dorvakId(), "d");
  EXPECT_EQ(system.psuVersion(), "old");

  TRecordSystem other;
  // An object where text is wanted, a top-level array and a top-level null each give false.
  EXPECT_FALSE(other.readFromJSON(*parseJSON(R"({"Hostname":{}})")));
  EXPECT_FALSE(other.readFromJSON(*parseJSON(R"(["Hostname"])")));
  EXPECT_FALSE(other.readFromJSON(*parseJSON("null")));
}

// isIdentical compares all five texts case sensitively and ignores the ids.
TEST(RecordSystemTest, IdenticalWhenAllTextsEqualWhateverTheIds) {
  const TRecordSystem system("h", "d", "1", "c", "p");
  TRecordSystem same("h", "d", "1", "c", "p");
  same.setId(3);
  EXPECT_TRUE(system.isIdentical(same));
  // Each entry changes the case or value of one text.
  const TRecordSystem differing[] = {
      {"H", "d", "1", "c", "p"}, {"h", "D", "1", "c", "p"}, {"h", "d", "2", "c", "p"},
      {"h", "d", "1", "C", "p"}, {"h", "d", "1", "c", "P"},
  };
  for (const TRecordSystem& other : differing) EXPECT_FALSE(system.isIdentical(other));
}

TEST(RecordSystemTest, CloneCopiesTheTextsWithoutTheId) {
  TRecordSystem system("h", "d", "1", "c", "p");
  system.setId(7);
  std::unique_ptr<TRecordSystem> copy = system.clone();
  // The clone copies the texts but starts with id -1, and it is still identical.
  EXPECT_EQ(copy->id(), -1);
  EXPECT_TRUE(copy->isIdentical(system));
}

}  // namespace
}  // namespace ostra
