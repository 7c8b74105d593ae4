/*
 * Checks how object trees are built from JSON and copied into a running engine. A JSON text goes
 * through buildTemplate, which looks component types up by name in ComponentRegistry and lets them
 * read their fields; the resulting inert tree is then handed to instantiate, which yields a live
 * copy whose references point inside the copy. The two test components must therefore be
 * registered before a template names them. Further tests copy a live object, feed in malformed
 * templates and check the registry's rules on names.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/Template.h"
#include "engine/Transform.h"

using namespace engine;
using enginetest::EngineTest;
using enginetest::Journal;

namespace {

// A component that points at another object and another component of its tree.
struct Linker : ComponentOf<Linker> {
    Ref<GameObject> target;
    Ref<Component> peer;
    int power = 0;
    int wakes = 0;
    bool sawTargetAtWake = false;
    // Notes whether target was already set when the wake came. If references were filled in after
    // waking, the flag would stay false and the instantiate test would fail.
    void awake() override {
        ++wakes;
        sawTargetAtWake = static_cast<bool>(target);
    }
    // Called for copies, whose references at first still name objects of the source tree; the map
    // swaps them for their counterparts. A reference left out here would keep a copy tied to its
    // source.
    void remapReferences(const ReferenceMap& m) override {
        m.remap(target);
        m.remap(peer);
    }
    // References are read only when their key is present and otherwise stay empty, while power
    // falls back to 0. The reader turns a "ref" path into an object or component of the tree being
    // built.
    void readFields(const nlohmann::json& f, TemplateReader& r) override {
        if (f.contains("target")) target = r.object(f["target"]);
        if (f.contains("peer")) peer = Ref<Component>(r.component(f["peer"]));
        power = f.value("power", 0);
    }
};

struct Marker : ComponentOf<Marker> {};

// The initializer registers both types as a side effect of setting the constant, so no test has to
// do it. Tests that use the names assert the flag first.
const bool registered = [] {
    ComponentRegistry::add<Linker>("TestLinker");
    ComponentRegistry::add<Marker>("TestMarker");
    return true;
}();

// Paths in "ref" start below the root, so "body/head" is a grandchild. Both references point at
// objects declared among the children, which means they can be resolved only once the whole tree
// exists. The head is inactive on purpose, to show that lookup and copying do not skip it.
nlohmann::json unitTemplate() {
    return nlohmann::json::parse(R"({
      "name": "unit", "tag": "POOL_CELL", "layer": 3, "position": [1, 2, 3],
      "components": [{"type": "TestLinker",
                      "fields": {"target": {"ref": "body/head"},
                                 "peer": {"ref": "body", "component": "TestMarker"},
                                 "power": 7}}],
      "children": [
        {"name": "body", "euler": [0, 90, 0], "components": [{"type": "TestMarker"}],
         "children": [{"name": "head", "active": false, "scale": [2, 2, 2]}]}
      ]})");
}

}  // namespace

class Instantiate : public EngineTest {};

TEST_F(Instantiate, TemplateIsInertAndCopiesWakeWithReferencesRemapped) {
    ASSERT_TRUE(registered);
    auto tmpl = buildTemplate(unitTemplate());
    auto* tl = tmpl->getComponent<Linker>();
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(tl->wakes, 0);  // templates never wake
    EXPECT_TRUE(tmpl->isTemplate());
    EXPECT_FALSE(tmpl->activeInHierarchy());
    EXPECT_EQ(tl->power, 7);
    EXPECT_EQ(tl->target.get(), &tmpl->transform().find("body/head")->gameObject());

    // Everything from here compares the copy with values set in the JSON, then looks at the
    // template again.
    auto copy = eng.instantiate(*tmpl);
    auto* cl = copy->getComponent<Linker>();
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->wakes, 1);
    EXPECT_TRUE(cl->sawTargetAtWake);  // references are in place before anything wakes
    EXPECT_EQ(cl->power, 7);
    GameObject* head = &copy->transform().find("body/head")->gameObject();
    EXPECT_EQ(cl->target.get(), head);  // points into the copy, not the template
    EXPECT_EQ(cl->peer.get(), copy->transform().find("body")->gameObject().getComponent<Marker>());
    EXPECT_FALSE(head->activeSelf());
    EXPECT_EQ(head->transform().localScale(), Vector3(2, 2, 2));
    EXPECT_EQ(copy->tag(), "POOL_CELL");
    EXPECT_EQ(copy->layer(), 3);
    EXPECT_EQ(copy->name(), "unit");
    EXPECT_EQ(copy->scene(), &eng.activeScene());
    // Copying must not write to its source: the template still has no wake, and its target is
    // still its own head.
    EXPECT_EQ(tl->wakes, 0);
    EXPECT_EQ(tl->target.get(), &tmpl->transform().find("body/head")->gameObject());
}

TEST_F(Instantiate, PlacesTheCopyUnderAParentOrAtAPose) {
    auto tmpl = buildTemplate(unitTemplate());
    auto parent = eng.createObject("parent");
    // The template's position is (1, 2, 3), so under an unrotated parent at (10, 0, 0) the copy
    // lands at (11, 2, 3).
    parent->transform().setPosition({10, 0, 0});
    auto a = eng.instantiate(*tmpl, &parent->transform());
    EXPECT_EQ(a->parent(), parent.get());
    EXPECT_EQ(a->transform().position(), Vector3(11, 2, 3));  // template pose taken as local
    // With an explicit pose the template's own position is replaced, not added: the result is (0,
    // 5, 0), not (1, 7, 3).
    auto b = eng.instantiate(*tmpl, Vector3{0, 5, 0}, Quaternion::identity());
    EXPECT_EQ(b->transform().position(), Vector3(0, 5, 0));
}

TEST_F(Instantiate, CopyOfALiveObjectLeavesTheOriginalAlone) {
    auto j = std::make_shared<Journal>();
    auto orig = eng.createObject("orig");
    orig->addComponent<enginetest::Recorder>(j);
    // Adding the recorder to a live object has already journaled its awake and enable; they are
    // dropped so that what follows comes from the copying.
    j->clear();
    auto copy = eng.instantiate(*orig);
    // The copy keeps the name "orig", so only the number of entries tells them apart: four would
    // mean that the original's handlers ran again.
    EXPECT_EQ(*j, (Journal{"orig.awake", "orig.enable"}));  // the copy's handlers only
    EXPECT_NE(copy.get(), orig.get());
    EXPECT_EQ(copy->getComponent<enginetest::Recorder>()->journal, j);
}

TEST_F(Instantiate, ComponentWithoutCopySupportIsRefused) {
    // Derives from Component directly instead of through ComponentOf, so it has no way to make a
    // copy of itself.
    struct Plain : Component {};
    auto o = eng.createObject("o");
    o->addComponent<Plain>();
    EXPECT_THROW(eng.instantiate(*o), std::logic_error);
}

TEST(TemplateJson, MalformedTemplatesAreRefusedWithTheirLocation) {
    ASSERT_TRUE(registered);
    struct Row {
        const char* name;
        const char* json;
        const char* message;
    };
    // Each message is only a part of the expected text. Paths count from zero: in "bad child" the
    // first child is valid and the second lacks a name, hence root.children[1].
    const Row rows[] = {
        {"not an object", R"([1])", "root: must be a JSON object"},
        {"no name", R"({"active": true})", "needs a text \"name\""},
        {"bad active", R"({"name": "a", "active": 1})", "\"active\" must be true or false"},
        {"bad layer", R"({"name": "a", "layer": 40})", "\"layer\" must be an integer in 0..31"},
        {"short position", R"({"name": "a", "position": [1, 2]})", "position must be an array of 3 numbers"},
        {"bad child", R"({"name": "a", "children": [{"name": "b"}, {"x": 1}]})", "root.children[1]"},
        {"component without type", R"({"name": "a", "components": [{}]})", "root.components[0]: needs a text \"type\""},
        {"unknown type", R"({"name": "a", "components": [{"type": "NoSuchThing"}]})", "unknown component type \"NoSuchThing\""},
        {"dangling ref", R"({"name": "a", "components": [{"type": "TestLinker", "fields": {"target": {"ref": "nope"}}}]})",
         "names no object of the tree"},
        {"wrong component", R"({"name": "a", "components": [{"type": "TestLinker", "fields": {"peer": {"ref": "", "component": "TestMarker"}}}]})",
         "the object has no TestMarker"},
        {"fields on a plain type", R"({"name": "a", "components": [{"type": "TestMarker", "fields": {"x": 1}}]})",
         "has no fields to set"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            buildTemplate(nlohmann::json::parse(r.json));
            // Records the failure without leaving the loop, so the remaining rows still run. An
            // exception that is not a runtime_error is not caught here and ends the test.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
}

TEST(ComponentRegistry, NamesAreUniquePerType) {
    ASSERT_TRUE(registered);
    EXPECT_TRUE(ComponentRegistry::has("TestLinker"));
    EXPECT_NO_THROW(ComponentRegistry::add<Linker>("TestLinker"));  // same type again is fine
    // A name already bound to one type cannot be taken by another; otherwise templates using it
    // would silently build something else.
    EXPECT_THROW(ComponentRegistry::add<Marker>("TestLinker"), std::logic_error);
    EXPECT_THROW(ComponentRegistry::create("Missing"), std::runtime_error);
    auto c = ComponentRegistry::create("TestMarker");
    EXPECT_EQ(ComponentRegistry::nameOf(*c), "TestMarker");
}
