/*
 * Tests run-time field descriptions and what is built on them: deep cloning, field lookup and
 * default instances. Actor and Unit list their member pointers in describeFields, and
 * registerTypes hands those functions to the registry. The fixture registers before each test, so
 * repeated registration within one process must be accepted. Cloning follows the described fields
 * level by level, from the object's dynamic type through its bases.
 */
#include "foundation/FieldRegistry.h"

#include <gtest/gtest.h>

#include <any>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ce = CoreExtensions;
using ce::FieldAccess;

namespace {

// The virtual destructor makes the class polymorphic, which lets typeid and dynamic_pointer_cast
// see a Unit behind an Actor pointer.
class Actor {
 public:
  virtual ~Actor() = default;
  std::string tag;
  int secret() const { return mSecret; }
  void setSecret(int v) { mSecret = v; }
  int level() const { return mLevel; }
  void setLevel(int v) { mLevel = v; }

  // Being a member, this function may form pointers to the private and protected fields. A member
  // pointer does not carry its access level, so that is passed by hand; a field given without one,
  // such as tag, is treated as public.
  static void describeFields(ce::TypeBuilder<Actor>& t) {
    t.field("mSecret", &Actor::mSecret, FieldAccess::Private)
        .field("mLevel", &Actor::mLevel, FieldAccess::Protected)
        .field("tag", &Actor::tag);
  }

 protected:
  int mLevel = 0;

 private:
  int mSecret = 0;
};

// Registered as a value type, so it is created and classified as a plain value and not behind a
// shared_ptr. The initializers supply the zeros expected of a default instance.
struct Pos {
  int x = 0, y = 0;
};

class Unit : public Actor {
 public:
  std::shared_ptr<Unit> target;
  std::vector<std::shared_ptr<Unit>> squad;
  std::map<std::string, std::shared_ptr<Unit>> named;
  Pos pos;
  int hp() const { return mHp; }
  void setHp(int v) { mHp = v; }

  // The base<Actor>() link makes Actor's fields reachable from Unit. The name "tag" is bound to
  // shadowTag, so it hides Actor's tag in lookups by name, yet cloning still copies Actor's own
  // tag at Actor's level.
  static void describeFields(ce::TypeBuilder<Unit>& t) {
    t.base<Actor>()
        .field("mHp", &Unit::mHp, FieldAccess::Private)
        .field("target", &Unit::target)
        .field("squad", &Unit::squad)
        .field("named", &Unit::named)
        .field("pos", &Unit::pos)
        .field("tag", &Unit::shadowTag);  // a second field of the same name, declared later
  }

 private:
  int mHp = 0;
  std::string shadowTag;
};

// Inherits describeFields but is not passed to defineType, so the registry has no entry for this
// exact type even though its base is registered.
class Unregistered : public Actor {};

void registerTypes() {
  ce::defineType<Actor>("Actor", &Actor::describeFields);
  ce::defineType<Unit>("Unit", &Unit::describeFields);
  ce::defineValueType<Pos>("Pos");
}

class FieldRegistry : public ::testing::Test {
 protected:
  void SetUp() override { registerTypes(); }
};

// Derives different numbers from hp, so that a value copied into the wrong field shows up: hp 5
// gives secret 50 and level 6.
std::shared_ptr<Unit> makeUnit(const std::string& tag, int hp) {
  auto u = std::make_shared<Unit>();
  u->tag = tag;
  u->setHp(hp);
  u->setSecret(hp * 10);
  u->setLevel(hp + 1);
  return u;
}

TEST_F(FieldRegistry, AbsentValuesAndTexts) {
  EXPECT_EQ(ce::deepClone(std::shared_ptr<Unit>()), nullptr);
  EXPECT_EQ(ce::deepClone(42), 42);
  EXPECT_EQ(ce::deepClone(std::string("text")), "text");
}

TEST_F(FieldRegistry, CloneCopiesEveryLevelIntoANewObject) {
  auto leader = makeUnit("leader", 5);
  leader->target = makeUnit("enemy", 7);
  // The null entry checks that cloning a list keeps its length and its empty slots.
  leader->squad = {makeUnit("a", 1), nullptr};
  auto shared = makeUnit("shared", 2);
  leader->named["s"] = shared;
  leader->pos = {3, 4};

  auto copy = ce::deepClone(leader);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, leader);
  EXPECT_EQ(copy->tag, "leader");
  EXPECT_EQ(copy->hp(), 5);
  EXPECT_EQ(copy->secret(), 50);  // the base's private field, copied at the base's level
  EXPECT_EQ(copy->level(), 6);
  EXPECT_EQ(copy->pos.x, 3);
  // Referenced objects are cloned too...
  ASSERT_NE(copy->target, nullptr);
  EXPECT_NE(copy->target, leader->target);
  EXPECT_EQ(copy->target->hp(), 7);
  ASSERT_EQ(copy->squad.size(), 2u);
  EXPECT_NE(copy->squad[0], leader->squad[0]);
  EXPECT_EQ(copy->squad[0]->tag, "a");
  EXPECT_EQ(copy->squad[1], nullptr);
  // ...but a dictionary keeps its values shared.
  EXPECT_EQ(copy->named.at("s"), shared);

  // The copy is independent of the source.
  copy->target->setHp(99);
  EXPECT_EQ(leader->target->hp(), 7);
}

TEST_F(FieldRegistry, CloneMakesTheDynamicType) {
  // The pointer's static type is Actor, so cloning by that type would lose the Unit part and make
  // the cast below return null.
  std::shared_ptr<Actor> asActor = makeUnit("u", 3);
  std::shared_ptr<Actor> copy = ce::deepClone(asActor);
  auto asUnit = std::dynamic_pointer_cast<Unit>(copy);
  ASSERT_NE(asUnit, nullptr);
  EXPECT_EQ(asUnit->hp(), 3);
}

TEST_F(FieldRegistry, CloneIntoAGivenTarget) {
  auto source = makeUnit("src", 4);
  auto target = std::make_shared<Unit>();
  auto result = ce::deepClone(source, target);
  // The given target is filled in place and returned, with no new object made.
  EXPECT_EQ(result, target);
  EXPECT_EQ(target->hp(), 4);
  EXPECT_EQ(target->secret(), 40);

  // A target that is not of the source's type cannot take its fields.
  std::shared_ptr<Actor> actorSource = std::make_shared<Actor>();
  std::shared_ptr<Actor> unitTarget = std::make_shared<Unit>();
  EXPECT_NO_THROW(ce::deepClone(actorSource, unitTarget));  // a Unit is an Actor
  // The reverse case fails because a plain Actor has no room for Unit's fields. The static type is
  // Actor on both sides, so the check has to use the dynamic types.
  EXPECT_THROW(ce::deepClone(std::shared_ptr<Actor>(makeUnit("x", 1)), std::make_shared<Actor>()),
               std::invalid_argument);
}

TEST_F(FieldRegistry, SharedSubObjectsAreClonedButCyclesAreRefused) {
  auto a = makeUnit("a", 1);
  auto b = makeUnit("b", 2);
  // The checks below compare only tags, so they leave open whether the two entries become one
  // clone or two.
  a->squad = {b, b};  // a shared object is not a cycle
  auto copy = ce::deepClone(a);
  EXPECT_EQ(copy->squad[0]->tag, "b");
  EXPECT_EQ(copy->squad[1]->tag, "b");

  b->target = a;  // a -> b -> a
  EXPECT_THROW(ce::deepClone(a), std::invalid_argument);
  a->target = a;
  // Clearing b's target and a's squad leaves a pointing at itself as the only cycle, so the
  // shortest loop is tested alone.
  b->target = nullptr;
  a->squad.clear();
  EXPECT_THROW(ce::deepClone(a), std::invalid_argument);
  a->target = nullptr;  // break the cycle so the objects can be freed
}

TEST_F(FieldRegistry, UnregisteredTypesFailCleanly) {
  // The pointer type is registered but the object's dynamic type is not, and the dynamic type
  // decides.
  std::shared_ptr<Actor> odd = std::make_shared<Unregistered>();
  EXPECT_THROW(ce::deepClone(odd), std::invalid_argument);
  // "tag" exists in the registered base, but the lookup still throws: an unregistered type is an
  // error, while an unknown field name only gives null.
  EXPECT_THROW(ce::getField(typeid(Unregistered), "tag"), std::invalid_argument);
  EXPECT_THROW(ce::getInstance(typeid(Unregistered)), std::invalid_argument);
}

TEST_F(FieldRegistry, GetFieldSearchesNonPublicThenPublic) {
  // Rows that expect no field carry typeid(void) as a filler, which is not compared because f is
  // null there.
  struct Row { const char* name; const char* field; bool found; std::type_index declaring; };
  const Row rows[] = {
      {"own private", "mHp", true, typeid(Unit)},
      {"base protected is visible", "mLevel", true, typeid(Actor)},
      {"base private is not", "mSecret", false, typeid(void)},
      {"own public", "squad", true, typeid(Unit)},
      {"own public before inherited public", "tag", true, typeid(Unit)},
      {"case-sensitive", "Squad", false, typeid(void)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ce::FieldInfo* f = ce::getField(typeid(Unit), row.field);
    // Fatal on mismatch, so the comparison below runs only for a row that really expects a field.
    ASSERT_EQ(f != nullptr, row.found);
    if (f) {
      EXPECT_EQ(f->declaringType, row.declaring);
    }
  }
  EXPECT_NE(ce::getField(typeid(Actor), "mSecret"), nullptr);  // visible to its own type

  auto u = makeUnit("t", 8);
  const ce::FieldInfo* hp = ce::getField(typeid(Unit), "mHp");
  EXPECT_EQ(std::any_cast<int>(hp->getValue(u.get())), 8);
}

TEST_F(FieldRegistry, AllFieldsSortedFirstOfANameKept) {
  // Unit describes six fields and Actor three. Actor's private mSecret is left out and its tag
  // gives way to Unit's, so seven names remain, in byte order: "mHp" precedes "mLevel" because H
  // sorts before L.
  const auto fields = ce::allFields(typeid(Unit));
  std::vector<std::string> names;
  for (const auto& [name, f] : fields) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"mHp", "mLevel", "named", "pos", "squad", "tag", "target"}));
  EXPECT_EQ(fields.at("tag")->declaringType, std::type_index(typeid(Unit)));
}

TEST_F(FieldRegistry, InstancesAndValueTypes) {
  EXPECT_EQ(std::any_cast<std::string>(ce::getInstance(typeid(std::string))), "");
  EXPECT_EQ(std::any_cast<int32_t>(ce::getInstance(typeid(int32_t))), 0);
  // Registered classes come wrapped in a shared_ptr and values come bare. any_cast needs the exact
  // stored type and throws otherwise, so these casts also pin the wrapping.
  auto unit = std::any_cast<std::shared_ptr<Unit>>(ce::getInstance(typeid(Unit)));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->hp(), 0);
  // A second request must give a different object, not a cached one.
  EXPECT_NE(std::any_cast<std::shared_ptr<Unit>>(ce::getInstance(typeid(Unit))), unit);
  EXPECT_EQ(std::any_cast<Pos>(ce::getInstance(typeid(Pos))).y, 0);

  EXPECT_TRUE(ce::isValOrStringType(typeid(int64_t)));
  EXPECT_TRUE(ce::isValOrStringType(typeid(double)));
  EXPECT_TRUE(ce::isValOrStringType(typeid(std::string)));
  EXPECT_TRUE(ce::isValOrStringType(typeid(Pos)));
  EXPECT_FALSE(ce::isValOrStringType(typeid(Unit)));
  EXPECT_FALSE(ce::isValOrStringType(typeid(std::vector<int>)));
}

}  // namespace
