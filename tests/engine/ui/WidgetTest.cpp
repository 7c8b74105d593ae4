/*
 * Tests the widgets as objects in a parent and child tree, with click handlers, sorting, progress
 * and image loading on top. Most cases need no root or input: they call fireClick or the tree
 * methods directly and read the result. Ownership matters throughout, since a parent holds its
 * children by shared pointer while parent() and the child lookups give plain pointers. The loader
 * case also passes through UIPackage, which takes its description and images from the fixture's
 * loader.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ui/UIWidgets.h"
#include "tests/engine/ui/UIFixture.h"

using namespace engine::ui;

namespace {

using WidgetTest = uitest::UITest;

TEST_F(WidgetTest, ClickHandlersRunInOrderAndCanBeRemoved) {
    auto b = std::make_shared<UIButton>();
    std::vector<int> ran;
    // addClick returns an id, the only handle for removing that one handler later.
    const auto first = b->addClick([&] { ran.push_back(1); });
    b->addClick([&] { ran.push_back(2); });
    // fireClick returns how many handlers it ran.
    EXPECT_EQ(b->fireClick(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(b->removeClick(first));
    // The id is already used up, so a second removal reports false and leaves the other handler in
    // place.
    EXPECT_FALSE(b->removeClick(first));
    ran.clear();
    b->fireClick();
    EXPECT_EQ(ran, (std::vector<int>{2}));
    b->clearClick();
    EXPECT_EQ(b->fireClick(), 0u);
    // An empty function is refused when it is added rather than failing later during a click.
    EXPECT_THROW(b->addClick({}), std::invalid_argument);
}

TEST_F(WidgetTest, AHandlerChangingTheListAffectsOnlyLaterClicks) {
    auto b = std::make_shared<UIButton>();
    int second = 0, added = 0;
    std::uint64_t secondId = 0;
    b->addClick([&] {
        // secondId is captured by reference because it is assigned only after this handler is
        // registered. By the time a click runs the handler, it holds the real id.
        b->removeClick(secondId);
        b->addClick([&] { ++added; });
    });
    secondId = b->addClick([&] { ++second; });
    b->fireClick();
    EXPECT_EQ(second, 1);  // removed during the click, yet part of it
    // The new handler joins the list for the next click only. The click in progress works on the
    // handlers that were present when it began.
    EXPECT_EQ(added, 0);
}

TEST_F(WidgetTest, AHandlerMayDisposeOfItsOwnButton) {
    // The parent holds the only owner; the click keeps the button alive until it ends.
    auto parent = std::make_shared<UIComponent>();
    UIButton* raw = nullptr;
    {
        auto b = std::make_shared<UIButton>();
        raw = b.get();
        // The local shared pointer ends with this block, which leaves the parent as the sole
        // owner; raw does not keep the button alive.
        parent->addChild(b);
    }
    int after = 0;
    raw->addClick([raw] { raw->dispose(); });
    raw->addClick([&after] { ++after; });
    // Must be taken before the click, because raw dangles once the click has ended. The weak
    // pointer can still be asked whether the button is gone.
    std::weak_ptr<engine::Object> watch = raw->weak_from_this();
    EXPECT_EQ(raw->fireClick(), 2u);
    // The second handler runs although the first has already disposed of the button.
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(parent->numChildren(), 0u);
}

TEST_F(WidgetTest, AThrowingHandlerStopsTheClick) {
    auto b = std::make_shared<UIButton>();
    int after = 0;
    b->addClick([] { throw std::runtime_error("boom"); });
    b->addClick([&] { ++after; });
    // The exception reaches the caller of fireClick, and the handlers after the throwing one are
    // skipped.
    EXPECT_THROW(b->fireClick(), std::runtime_error);
    EXPECT_EQ(after, 0);
}

TEST_F(WidgetTest, ProgressPercentIsClamped) {
    struct Row {
        double max, value, percent;
    };
    // 15 of 10 would be 1.5 and is cut to 1, and -3 of 10 is raised to 0. A maximum of zero or
    // below gives 0, so there is no division by zero or ratio with a flipped sign.
    const Row rows[] = {{10, 5, 0.5}, {10, 0, 0}, {10, 15, 1}, {10, -3, 0}, {0, 5, 0}, {-1, 5, 0}, {4, 1, 0.25}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.value) + "/" + std::to_string(r.max));
        UIProgressBar p;
        p.setMax(r.max);
        p.setValue(r.value);
        EXPECT_DOUBLE_EQ(p.percent(), r.percent);
        // Only the percentage is clamped; the value stays as it was set, such as 15 with a maximum
        // of 10.
        EXPECT_EQ(p.value(), r.value);
    }
}

TEST_F(WidgetTest, ChildrenKeepSortingOrder) {
    auto c = std::make_shared<UIComponent>();
    auto make = [](const char* n, int order) {
        auto o = std::make_shared<UIObject>();
        o->setName(n);
        o->setSortingOrder(order);
        return o;
    };
    auto top = make("top", 100000);
    c->addChild(top);
    c->addChild(make("a", 0));
    c->addChild(make("mid", 99999));
    c->addChild(make("b", 0));
    auto names = [&] {
        std::string s;
        for (const auto& ch : c->children()) s += ch->name() + " ";
        return s;
    };
    // Children are ordered by rising sorting order, not by when they were added. Equal orders keep
    // the order of adding, so a comes before b.
    EXPECT_EQ(names(), "a b mid top ");
    // Changing the order of a child already in the list moves it at once: 100001 is above top's
    // 100000, so a goes last.
    c->getChild("a")->setSortingOrder(100001);
    EXPECT_EQ(names(), "b mid top a ");
    top->setSortingOrder(-1);
    EXPECT_EQ(names(), "top b mid a ");
    // Moving within the list leaves the child attached to the same parent.
    EXPECT_EQ(top->parent(), c.get());
}

TEST_F(WidgetTest, ChildrenMoveBetweenParentsAndCyclesAreRefused) {
    auto a = std::make_shared<UIComponent>();
    auto b = std::make_shared<UIComponent>();
    auto x = std::make_shared<UIText>();
    x->setName("x");
    a->addChild(x);
    // Adding to a new parent takes the child out of the old one, so it is never in two lists.
    b->addChild(x);
    EXPECT_EQ(a->numChildren(), 0u);
    EXPECT_EQ(x->parent(), b.get());
    EXPECT_THROW(b->addChild(b), std::invalid_argument);
    // With b inside a, adding a to b on the next line would close a loop. The check covers
    // ancestors as well as the object itself.
    a->addChild(b);
    EXPECT_THROW(b->addChild(a), std::invalid_argument);
    EXPECT_THROW(a->addChild(nullptr), std::invalid_argument);
    b->setName("b");
    EXPECT_EQ(a->getChildByPath(".x"), nullptr);
    // A path is a chain of child names joined by dots, followed one level at a time; a step that
    // finds no child gives null.
    EXPECT_EQ(a->getChildByPath("b.x"), x.get());
    EXPECT_EQ(a->getChildByPath("b.x.y"), nullptr);  // a text holds nothing
    EXPECT_THROW(a->getChildAt(5), std::out_of_range);
    // Disposing also detaches the child from its parent. The object can still be queried because x
    // holds an owner.
    x->dispose();
    EXPECT_TRUE(x->isDestroyed());
    EXPECT_EQ(b->numChildren(), 0u);
    EXPECT_THROW(x->setSize(-1, 0), std::invalid_argument);
}

TEST_F(WidgetTest, DisposingAContainerDisposesItsChildren) {
    auto a = std::make_shared<UIComponent>();
    auto x = std::make_shared<UIObject>();
    a->addChild(x);
    a->dispose();
    // x is still owned by the test, yet it is destroyed along with its container and loses its
    // parent link.
    EXPECT_TRUE(x->isDestroyed());
    EXPECT_EQ(x->parent(), nullptr);
}

TEST_F(WidgetTest, LoaderShowsImagesByAddressOrDirectly) {
    // The package description is stored under the package name, and the image under the name in
    // its "file" entry. Both must be in place before they are asked for.
    mLoader.text("p", R"({"items": [{"name": "star", "type": "image", "file": "p_star"},
                                     {"name": "c", "type": "component"}]})");
    auto tex = mLoader.texture("p_star");
    UIPackage::addPackage("p", mLoader.loader());
    UILoader l;
    l.setURL("ui://p/star");
    EXPECT_EQ(l.texture(), tex);
    l.setURL("ui://p/c");  // a component, not an image
    // The star shown before is dropped: an address that yields no image clears the texture, though
    // url() still returns the address.
    EXPECT_EQ(l.texture(), nullptr);
    EXPECT_EQ(l.url(), "ui://p/c");
    l.setURL("textures/x");
    EXPECT_EQ(l.texture(), nullptr);
    l.setTexture(tex);
    EXPECT_EQ(l.texture(), tex);
    // A texture set directly replaces the address, so the two never describe different images.
    EXPECT_EQ(l.url(), "");
}

}  // namespace
