/*
 * Checks the large-document reader against parse_json, comparing dumps for good input and messages
 * for faults, then covers filtering and the helpers that set members. Comparing dumps also tests
 * member order, because objects keep the order of the file.
 */
#include "foundation/large_json.h"

#include <gtest/gtest.h>

#include "foundation/errors.h"

namespace quillmere {
TEST(LargeJsonTest, ReadsWhatTheOrdinaryReaderReads) {
  std::string many = "{";
  // Keys run from k39 down to k0, so a reader that sorted them would give a different dump; 40
  // members also take the object past the switch to the hash index.
  for (int i = 0; i < 40; ++i) many += (i ? "," : "") + std::string("\"k") + std::to_string(39 - i) + "\": " + std::to_string(i);
  many += "}";
  for (const std::string& text :
       {std::string(R"({"b": [1, -2, 3.5, 1e300, 18446744073709551615, true, null, "\u00e9"], "a": {"x": {}}})"),
        std::string("[]"), std::string("\"text\""), std::string("7"), many}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_large_json(text).dump(), parse_json(text, "").dump());
  }
}

TEST(LargeJsonTest, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  std::string text = R"({"a": 1, "b": 2, "a": 3})";
  EXPECT_EQ(parse_large_json(text).dump(), R"({"a":3,"b":2})");
  text = "{";  // past the size at which an object is indexed
  for (int i = 0; i < 30; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  // By now 30 members stand in the object, so this repeat is found through the index, not the
  // linear search.
  text += R"("k3": "again"})";
  const Json object = parse_large_json(text);
  EXPECT_EQ(object.size(), 30u);
  EXPECT_EQ(object.items().begin().key(), "k0");
  EXPECT_EQ(object.get_ref<const Json::object_t&>().at("k3"), "again");
  EXPECT_EQ(std::next(object.items().begin(), 3).key(), "k3");
}

TEST(LargeJsonTest, FaultsAreDescribedAsTheOrdinaryReaderDescribesThem) {
  for (const std::string text : {"{\"a\": ", "{\"a\" 1}", "", "[1,]", "{\"a\": \"\xff\"}"}) {
    SCOPED_TRACE(text);
    std::string expected;
    try {
      // The expected wording is taken from parse_json at run time, so the two readers are held
      // together whatever the message says.
      parse_json(text, "");
    } catch (const ValidationError& e) {
      expected = e.what();
    }
    try {
      parse_large_json(text);
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
}

TEST(LargeJsonTest, ANumberBeyondDoubleIsInvalid) {
  try {
    // The largest double is about 1.8e308. The text is well-formed JSON, so the fault comes from
    // converting the number.
    parse_large_json("[1e400]");
    ADD_FAILURE() << "no error";
  } catch (const ValidationError& e) {
    EXPECT_STREQ(e.what(), "Invalid JSON: number overflow parsing '1e400'");
  }
}

TEST(LargeJsonTest, AFilterBuildsOnlyTheMembersItKeepsButChecksTheWholeText) {
  const KeepMember keep = [](std::size_t depth, const std::vector<std::string>& keys) {
    // Members of the group objects are at depth 3: top object 1, list 2, group 3. The depth test
    // comes first, so keys[1] and keys[3] are read only when they exist.
    return depth != 3 || keys[1] != "groups" || keys[3] == "id";
  };
  const std::string text =
      R"({"groups": [{"id": "g1", "big": {"deep": [1, {"x": 2}]}, "s": "t"}, {"id": "g2"}], "n": {"a": 1}})";
  EXPECT_EQ(parse_large_json(text, keep).dump(), R"({"groups":[{"id":"g1"},{"id":"g2"}],"n":{"a":1}})");
  // The stray comma lies inside the declined "big", yet it must still fail.
  EXPECT_THROW(parse_large_json(R"({"groups": [{"big": [1,]}]})", keep), ValidationError);
}

TEST(LargeJsonTest, AMemberIndexAppendsNewKeysAndReplacesKnownOnesInPlace) {
  Json object = {{"a", 1}, {"b", 2}};
  MemberIndex members(object);
  members["c"] = 3;
  members["a"] = 4;
  EXPECT_EQ(object.dump(), R"({"a":4,"b":2,"c":3})");
  member_or_append(object, "b") = 5;
  // Adds a member behind the index's back, so `members` must not be used after this.
  member_or_append(object, "d") = 6;
  EXPECT_EQ(object.dump(), R"({"a":4,"b":5,"c":3,"d":6})");
}
}  // namespace quillmere
