/*
 * Checks TRecordSet's construction, JSON reading and writing, identity rule and cloning. Every
 * constructor sets id 0, while a read without an id leaves -1, and an id of -1 is left out of the
 * written text. The parent is never read from JSON. It is written as the linked parent's current
 * id, and only when a parent is linked. Wrong member types raise JsonConversionError.
 */
#include "model/record_set.h"

#include <gtest/gtest.h>

#include "model/parse_json.h"
#include "util/error.h"

namespace ostra {
namespace {

TEST(RecordSetTest, EveryConstructorStartsWithIdZero) {
  EXPECT_EQ(TRecordSet().asJSONString(),
            R"({"id":0,"label":"","description":"","raw":false,"synchronized":false,)"
            R"("processed":false,"script":""})");
  TRecordSet parent;
  parent.setId(3);
  // A linked parent is written by its id, between id and label.
  EXPECT_EQ(TRecordSet(&parent).asJSONString(),
            R"({"id":0,"parent":3,"label":"","description":"","raw":false,)"
            R"("synchronized":false,"processed":false,"script":""})");
  // Here raw and processed are true, and the parent is linked but its id is not copied.
  TRecordSet full("Imported data.", "from files", &parent, true, false, true);
  EXPECT_EQ(full.id(), 0);
  EXPECT_EQ(full.parent(), &parent);
  EXPECT_TRUE(full.raw());
  EXPECT_TRUE(full.processed());
}

// Missing members take defaults. On read, raw defaults to true, while the constructors leave it
// false.
TEST(RecordSetTest, ReadingDefaultsToARawSetWithoutId) {
  TRecordSet set;
  ASSERT_TRUE(set.readFromJSON(*parseJSON(R"({"label":"x"})")));
  EXPECT_EQ(set.id(), -1);
  EXPECT_EQ(set.asJSONString(),
            R"({"label":"x","description":"","raw":true,"synchronized":false,)"
            R"("processed":false,"script":""})");
}

TEST(RecordSetTest, ReadsEveryMemberButTheParent) {
  TRecordSet parent;
  TRecordSet set(&parent);
  // The parent id 7 in the text is ignored. Script holds a backslash followed by n, which is
  // written back as the same escaped pair.
  ASSERT_TRUE(set.readFromJSON(*parseJSON(
      R"({"script":"s\\n","processed":true,"synchronized":true,"raw":false,)"
      R"("description":"d","label":"Synchronized data","parent":7,"id":2})")));
  // The link made by the constructor survives the read.
  EXPECT_EQ(set.parent(), &parent);
  // Changing the parent's id after the read changes the written parent, so the set writes the id
  // it finds at write time.
  parent.setId(-1);
  EXPECT_EQ(set.asJSONString(),
            R"({"id":2,"parent":-1,"label":"Synchronized data","description":"d",)"
            R"("raw":false,"synchronized":true,"processed":true,"script":"s\\n"})");
}

TEST(RecordSetTest, ReadingErrorsPropagate) {
  // raw and synchronized accept only JSON booleans, not strings, numbers or arrays. A label
  // object, an id text that is not a whole number and a top-level array also fail.
  const char* cases[] = {
      R"({"raw":"true"})", R"({"raw":1})", R"({"synchronized":[]})",
      R"({"label":{}})",   R"({"id":"1.0"})", R"([])",
  };
  for (const char* text : cases) {
    TRecordSet set;
    EXPECT_THROW(set.readFromJSON(*parseJSON(text)), JsonConversionError) << text;
  }
}

// isIdentical compares label and description case sensitively and all three flags. Id, parent and
// script are ignored.
TEST(RecordSetTest, IdenticalIgnoresIdParentAndScript) {
  TRecordSet parent;
  TRecordSet a("l", "d", nullptr, true, false, false);
  TRecordSet b("l", "d", &parent, true, false, false);
  b.setId(5);
  b.setScript("run");
  EXPECT_TRUE(a.isIdentical(b));
  // Each entry differs from a in exactly one of label, description, raw, synchronized or
  // processed.
  const TRecordSet differing[] = {
      {"L", "d", nullptr, true, false, false}, {"l", "D", nullptr, true, false, false},
      {"l", "d", nullptr, false, false, false}, {"l", "d", nullptr, true, true, false},
      {"l", "d", nullptr, true, false, true},
  };
  for (const TRecordSet& other : differing) EXPECT_FALSE(a.isIdentical(other));
}

TEST(RecordSetTest, CloneKeepsIdTextsAndFlagsButNotTheParent) {
  TRecordSet parent;
  TRecordSet set("Imported data.", "d", &parent, true, false, true);
  set.setId(4);
  set.setScript("x");
  // The clone copies id, texts, flags and script but leaves its parent null. isIdentical still
  // holds because it ignores the parent.
  std::unique_ptr<TRecordSet> copy = set.clone();
  EXPECT_EQ(copy->parent(), nullptr);
  EXPECT_EQ(copy->id(), 4);
  EXPECT_EQ(copy->script(), "x");
  EXPECT_TRUE(copy->isIdentical(set));

  // An id of -1 is copied as it stands.
  set.setId(-1);
  EXPECT_EQ(set.clone()->id(), -1);
}

}  // namespace
}  // namespace ostra
