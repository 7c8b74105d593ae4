/*
 * Exercises the CoreExtensions helpers that visit, filter, convert and print containers. The same
 * calls run over standard containers, protobuf repeated fields and arrays that may hold nulls,
 * because the container decides details such as whether a result is a copy or a pointer into the
 * source. Callbacks record what they see in local variables captured by reference, and the tests
 * then compare order, count or address. Some callbacks change the container during the walk, which
 * pins down when its size or next element is read.
 */
#include "foundation/ListText.h"
#include "foundation/Visitors.h"

#include <google/protobuf/duration.pb.h>
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>

#include <any>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ce = CoreExtensions;
using google::protobuf::Duration;
using google::protobuf::Message;
using google::protobuf::Timestamp;

namespace {

TEST(CoreExtensionsWalk, ListRereadsTheCountAtEachStep) {
  // Removing the current item skips the next one; an appended item is visited.
  std::vector<int> lst{1, 2, 3, 4};
  std::vector<int> seen;
  // At index 1 the 2 is erased, leaving 1, 3, 4, so index 2 holds 4 and 3 is missed. The appended
  // 5 is then found at index 3. The callback takes its item by value, so the erase and the append
  // cannot change it under the callback.
  ce::walk(lst, [&](int item) {
    seen.push_back(item);
    if (item == 2) lst.erase(lst.begin() + 1);
    if (item == 4) lst.push_back(5);
  });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 4, 5}));
}

TEST(CoreExtensionsWalk, RepeatedFieldsLinkedListsAndArraysOfArrays) {
  google::protobuf::RepeatedField<int32_t> repeated;
  repeated.Add(7);
  repeated.Add(8);
  std::vector<int> seen;
  ce::walk(repeated, [&](int v) { seen.push_back(v); });
  EXPECT_EQ(seen, (std::vector<int>{7, 8}));

  google::protobuf::RepeatedPtrField<Duration> messages;
  messages.Add()->set_seconds(3);
  const Duration* visited = nullptr;
  ce::walk(messages, [&](const Duration& d) { visited = &d; });
  EXPECT_EQ(visited, &messages.Get(0));  // by reference, not a copy

  std::list<std::string> linked{"a", "b"};
  std::string joined;
  ce::walk(linked, [&](const std::string& s) {
    joined += s;
    // Appending leaves the iterators of a std::list valid. Here b is the last node, so c is
    // reached only if the walk looks for the next node after this call returns.
    if (s == "b") linked.push_back("c");  // successor read after the callback
  });
  EXPECT_EQ(joined, "abc");

  // Only the outer level is walked: each inner vector arrives whole, and the empty one is visited
  // too.
  const std::vector<std::vector<int>> nested{{1, 2}, {}, {3}};
  std::vector<size_t> sizes;
  ce::walk(nested, [&](const std::vector<int>& inner) { sizes.push_back(inner.size()); });
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 0, 1}));
}

TEST(CoreExtensionsWalk, DictionaryInItsOwnOrder) {
  // A std::map sorts by key, so a comes first although b is listed first.
  const std::map<std::string, int> dic{{"b", 2}, {"a", 1}};
  std::string seen;
  ce::walk(dic, [&](const std::string& k, int v) { seen += k + std::to_string(v); });
  EXPECT_EQ(seen, "a1b2");
}

TEST(CoreExtensionsWalk, ArrayWithAndWithoutNullBreak) {
  auto one = std::make_shared<int>(1);
  auto three = std::make_shared<int>(3);
  std::vector<std::shared_ptr<int>> arr{one, nullptr, three};
  int calls = 0, absent = 0;
  // With false, a null element is passed to the callback like any other, so the callback has to
  // expect it.
  ce::walk(arr, [&](const std::shared_ptr<int>& p) { ++calls; absent += !p; }, false);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(absent, 1);
  calls = 0;
  // With true, the walk ends at the first null, so three is never reached and only one call is
  // made.
  ce::walk(arr, [&](const std::shared_ptr<int>&) { ++calls; }, true);
  EXPECT_EQ(calls, 1);
}

TEST(CoreExtensionsSelect, SelectAnyAndMap) {
  const std::vector<int> lst{1, 2, 3, 4};
  EXPECT_EQ(ce::select(lst, [](int v) { return v % 2 == 0; }), (std::vector<int>{2, 4}));
  const std::list<int> linked{5, 6};
  EXPECT_EQ(ce::select(linked, [](int v) { return v > 5; }), (std::vector<int>{6}));

  int tested = 0;
  EXPECT_TRUE(ce::any(lst, [&](int v) { ++tested; return v == 2; }));
  EXPECT_EQ(tested, 2);  // stops at the first match
  // The predicate would accept anything, but with no element to test the answer is false.
  EXPECT_FALSE(ce::any(std::vector<int>{}, [](int) { return true; }));

  // Absent results are dropped, so the result may be shorter than the source.
  auto halves = ce::selectElementAttr(lst, [](int v) -> std::optional<int> {
    // 1 and 3 give no value and leave no gap behind; 2 and 4 become 1 and 2.
    if (v % 2) return std::nullopt;
    return v / 2;
  });
  EXPECT_EQ(halves, (std::vector<int>{1, 2}));
  // A callback that returns a plain value instead of an optional keeps one result for each
  // element.
  auto doubled = ce::selectElementAttr(lst, [](int v) { return v * 2; });
  EXPECT_EQ(doubled, (std::vector<int>{2, 4, 6, 8}));

  google::protobuf::RepeatedPtrField<Duration> messages;
  messages.Add()->set_seconds(1);
  messages.Add()->set_seconds(2);
  auto picked = ce::select(messages, [](const Duration& d) { return d.seconds() == 2; });
  ASSERT_EQ(picked.size(), 1u);
  // For a repeated message field the result holds pointers into the field, so it must not outlive
  // those messages.
  EXPECT_EQ(picked[0], &messages.Get(1));
  auto secs = ce::selectElementAttr(messages, [](const Duration& d) { return d.seconds(); });
  EXPECT_EQ(secs, (std::vector<int64_t>{1, 2}));
}

TEST(CoreExtensionsConvert, ToListConvertsEveryElement) {
  auto d = std::make_shared<Duration>();
  d->set_seconds(9);
  // Only the second half of each pair is converted. The null keeps its place in the result, and
  // the first entry is the same object as d, not a copy.
  std::list<std::pair<int, std::shared_ptr<Message>>> linked{{1, d}, {2, nullptr}};
  auto list = ce::toList<Duration>(linked);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], d);
  EXPECT_EQ(list[1], nullptr);

  // A Timestamp is not a Duration, so this one element makes the whole conversion throw, while a
  // null passes.
  linked.emplace_back(3, std::make_shared<Timestamp>());
  EXPECT_THROW(ce::toList<Duration>(linked), std::runtime_error);

  const std::vector<std::shared_ptr<Message>> arr{d};
  EXPECT_EQ(ce::toList<Duration>(arr).at(0), d);

  // An empty std::any becomes an empty optional, so positions are kept. A value of the wrong type,
  // as in mixed below, throws instead.
  const std::vector<std::any> loose{std::any(1), std::any(), std::any(3)};
  EXPECT_EQ(ce::toList<int>(loose), (std::vector<std::optional<int>>{1, std::nullopt, 3}));
  const std::vector<std::any> mixed{std::any(1), std::any(std::string("x"))};
  EXPECT_THROW(ce::toList<int>(mixed), std::runtime_error);
}

TEST(CoreExtensionsConvert, ArraysAndDictionaryLists) {
  google::protobuf::RepeatedField<int64_t> repeated;
  repeated.Add(4);
  repeated.Add(5);
  EXPECT_EQ(ce::toArray(repeated), (std::vector<int64_t>{4, 5}));

  const std::map<int, std::string> dict{{2, "two"}, {1, "one"}};
  // Keys and values both come out in the map's key order, so entries at the same index belong
  // together.
  EXPECT_EQ(ce::dictKeyTolist(dict), (std::vector<int>{1, 2}));
  EXPECT_EQ(ce::dictValTolist(dict), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(ce::dictValueTolist(dict), ce::dictValTolist(dict));
}

TEST(CoreExtensionsListText, ListForms) {
  EXPECT_EQ(ce::toString(std::vector<int>{1, 2, 3}), "[1,2,3]");
  EXPECT_EQ(ce::toString(std::vector<int>{}), "[]");
  // Strings are written without quotes or escapes, so the text cannot be split back into its
  // elements reliably.
  EXPECT_EQ(ce::toString(std::vector<std::string>{"a", "b c"}), "[a,b c]");
  // Floats print in a short form; 0.05f widened to double would show digits such as 0.0500000007.
  EXPECT_EQ(ce::toString(std::vector<float>{0.5f, 0.05f}), "[0.5,0.05]");
  EXPECT_EQ(ce::toString(std::list<int64_t>{-1}), "[-1]");
  google::protobuf::RepeatedField<int32_t> repeated;
  repeated.Add(8);
  EXPECT_EQ(ce::toString(repeated), "[8]");

  Duration d;
  d.set_seconds(2);
  // The quotes belong to the message's own JSON form, in which protobuf writes a Duration as a
  // string.
  EXPECT_EQ(ce::toString(std::vector<Duration>{d}), "[\"2s\"]");

  const std::vector<std::shared_ptr<int>> withAbsent{std::make_shared<int>(1), nullptr};
  EXPECT_THROW(ce::toString(withAbsent), std::invalid_argument);
}

TEST(CoreExtensionsListText, ArrayFormsPrintNull) {
  const std::vector<std::shared_ptr<int>> arr{std::make_shared<int>(1), nullptr, std::make_shared<int>(3)};
  // Wrapping the vector in a span selects the array form, which prints null; passing a vector with
  // a null element directly throws, as the list test shows.
  EXPECT_EQ(ce::toString(std::span<const std::shared_ptr<int>>(arr)), "[1,null,3]");
  const std::vector<int>* absent = nullptr;
  // An absent array prints as null without brackets, so it differs from an empty one.
  EXPECT_EQ(ce::toString(absent), "null");
  const std::vector<int> ints{4, 5};
  EXPECT_EQ(ce::toString(&ints), "[4,5]");
}

}  // namespace
