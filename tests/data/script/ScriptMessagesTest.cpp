/*
 * Checks the native helpers behind script messages: creating and copying them, setting
 * sub-messages, and editing repeated and map fields through views. New makes a message from a
 * descriptor and As gives it its generated type, so a change made through a helper can be read
 * back through the generated accessors. Ownership is the common thread: a reference to a part
 * keeps the arena alive after the parent's holder is gone, and a part that is replaced or removed
 * lives on as a detached object.
 */
#include "data/messages/MessageOps.h"
#include "data/messages/Messages.h"
#include "data/script/ScriptMessages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace ScriptMessages;
using V = std::vector<int32_t>;

// Takes the name from the message definition, such as sub_local_units, and returns null when the
// type has no such field.
const google::protobuf::FieldDescriptor* Field(const google::protobuf::Descriptor* d, const char* name) {
  return d->FindFieldByName(name);
}

TEST(ScriptMessages, SubMessageReferencesOutliveTheirParentsChanges) {
  auto para = As<config::LocalUnitPara>(New(config::LocalUnitPara::descriptor()));
  const auto* pos = Field(config::LocalUnitPara::descriptor(), "pos");
  // An unset sub-message reads as null, not as a default instance.
  EXPECT_EQ(GetSubMessage(para, pos), nullptr);

  config::V3 first;
  first.set_x(1);
  SetSubMessage(*para, pos, &first);
  auto held = As<config::V3>(GetSubMessage(para, pos));
  ASSERT_NE(held, nullptr);
  held->set_y(2);  // a live reference: the parent sees it
  EXPECT_EQ(para->pos().y(), 2);
  first.set_x(9);  // a copy was stored
  EXPECT_EQ(para->pos().x(), 1);

  config::V3 second;
  second.set_z(3);
  SetSubMessage(*para, pos, &second);
  EXPECT_EQ(para->pos().z(), 3);
  EXPECT_EQ(held->x(), 1);  // the old object is detached, still readable
  held->set_x(4);
  // The second V3 set only z, so x stays 0 in the parent although the detached object now holds 4.
  EXPECT_EQ(para->pos().x(), 0);

  SetSubMessage(*para, pos, nullptr);
  EXPECT_FALSE(para->has_pos());
  // The parent is itself a LocalUnitPara, which does not fit a field of type V3.
  EXPECT_THROW(SetSubMessage(*para, pos, &*para), std::invalid_argument);

  para.reset();  // the last other holder lets go: the reference keeps the arena alive
  EXPECT_EQ(held->x(), 4);
}

TEST(ScriptMessages, MessageListViewDetachesRemovedElements) {
  auto arena = As<config::ArenaConfig>(New(config::ArenaConfig::descriptor()));
  MessageListRef units(arena, Field(config::ArenaConfig::descriptor(), "local_units"));
  config::LocalUnitPara p;
  // One message is reused for the three elements, which works because Add copies it.
  for (int g : {1, 2, 3}) {
    p.set_group_id(g);
    units.Add(p);
  }
  ASSERT_EQ(units.Count(), 3);
  auto second = As<config::LocalUnitPara>(units.get_Item(1));
  second->set_num(7);
  EXPECT_EQ(arena->local_units(1).num(), 7);

  units.RemoveAt(1);
  EXPECT_EQ(units.Count(), 2);
  EXPECT_EQ(arena->local_units(0).group_id(), 1);
  EXPECT_EQ(arena->local_units(1).group_id(), 3);
  EXPECT_EQ(second->group_id(), 2);  // detached, intact
  units.Add(p);                      // a new element is a new object
  EXPECT_EQ(second->group_id(), 2);

  // set_Item has to put a new object in the slot: overwriting the old one in place would turn the
  // group id seen through first from 1 into 10.
  auto first = As<config::LocalUnitPara>(units.get_Item(0));
  p.set_group_id(10);
  units.set_Item(0, p);
  EXPECT_EQ(arena->local_units(0).group_id(), 10);
  EXPECT_EQ(first->group_id(), 1);

  // The group ids go from 10, 3, 3 to 10, 10, 3, 3, so the element at index 3 read below has group
  // 3.
  units.Insert(1, p);
  EXPECT_EQ(units.Count(), 4);
  EXPECT_EQ(arena->local_units(1).group_id(), 10);
  EXPECT_EQ(arena->local_units(2).group_id(), 3);

  auto last = units.get_Item(3);
  units.Clear();
  EXPECT_EQ(units.Count(), 0);
  EXPECT_EQ(static_cast<config::LocalUnitPara&>(*last).group_id(), 3);

  EXPECT_THROW(units.get_Item(0), std::out_of_range);
  EXPECT_THROW(units.Insert(1, p), std::out_of_range);
  config::V3 wrong;
  EXPECT_THROW(units.Add(wrong), std::invalid_argument);
}

TEST(ScriptMessages, Int32ListView) {
  auto e = As<config::EditorLocalUnitPara>(New(config::EditorLocalUnitPara::descriptor()));
  Int32ListRef list(e, Field(config::EditorLocalUnitPara::descriptor(), "sub_local_units"));
  // The steps give [3, 1, 3], then [9, 3, 1, 3] after the insert, then [9, 3, 5, 3].
  for (int v : {3, 1, 3}) list.Add(v);
  list.Insert(0, 9);
  list.set_Item(2, 5);
  EXPECT_EQ(V(e->sub_local_units().begin(), e->sub_local_units().end()), (V{9, 3, 5, 3}));
  // Remove takes out just the first match, so the later 3 stays, and it reports whether a value
  // was found.
  EXPECT_TRUE(list.Remove(3));
  EXPECT_FALSE(list.Remove(42));
  EXPECT_EQ(V(e->sub_local_units().begin(), e->sub_local_units().end()), (V{9, 5, 3}));
  EXPECT_EQ(list.IndexOf(3), 2);
  EXPECT_TRUE(list.Contains(5));
  list.RemoveAt(0);
  EXPECT_EQ(list.get_Item(0), 5);
  // Two elements are left, so index 2 is the first one past the end.
  EXPECT_THROW(list.get_Item(2), std::out_of_range);
  EXPECT_THROW(list.RemoveAt(-1), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ScriptMessages, Int32MapView) {
  auto u = As<config::UnitConfig>(New(config::UnitConfig::descriptor()));
  Int32MapRef map(u, Field(config::UnitConfig::descriptor(), "attributes"));
  map.set_Item(10, 1);
  map.Add(-2, 2);
  map.Add(10, 3);  // replaces
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(u->attributes().at(10), 3);
  EXPECT_EQ(map.get_Item(-2), 2);
  // A missing key throws, so it cannot be mistaken for a stored 0.
  EXPECT_THROW(map.get_Item(5), std::out_of_range);
  // Protobuf maps promise no iteration order, so the view's sorted keys are part of what is
  // tested. Values come in the order of their keys: 2 for -2, then 3 for 10.
  EXPECT_EQ(map.Keys(), (V{-2, 10}));
  EXPECT_EQ(map.Values(), (V{2, 3}));
  EXPECT_TRUE(map.Remove(-2));
  EXPECT_FALSE(map.Remove(-2));
  EXPECT_FALSE(map.ContainsKey(-2));
  EXPECT_TRUE(map.ContainsKey(10));
  map.Clear();
  EXPECT_EQ(u->attributes().size(), 0u);
}

TEST(ScriptMessages, CopiesAndViewsNeedArenaMessages) {
  config::UnitConfig heap;
  heap.set_id(4);
  (*heap.mutable_attributes())[1] = 2;
  const auto copy = Copy(heap);
  EXPECT_NE(copy->GetArena(), nullptr);
  EXPECT_TRUE(MessageOps::Equals(*copy, &heap));
  // A sub-message traces back to its root's arena and keeps it alive.
  auto arena = As<config::ArenaConfig>(New(config::ArenaConfig::descriptor()));
  // The element is created on its parent's arena, which is what Shared relies on to find an owner
  // for a plain reference.
  auto* element = arena->add_local_units();
  const auto traced = Shared(*element);
  EXPECT_EQ(traced.get(), element);
  arena.reset();
  element->set_num(3);  // still owned through `traced`
  EXPECT_EQ(static_cast<config::LocalUnitPara&>(*traced).num(), 3);
  // This message is a local variable without an arena, so there is nothing whose lifetime could be
  // shared.
  EXPECT_THROW(Shared(heap), std::logic_error);

  // A shared_ptr alone is not enough: the message has an owner but no arena, and the view refuses
  // it on construction.
  auto shared = std::shared_ptr<google::protobuf::Message>(std::make_shared<config::UnitConfig>());
  EXPECT_THROW(Int32MapRef(shared, Field(config::UnitConfig::descriptor(), "attributes")), std::logic_error);
}

}  // namespace
