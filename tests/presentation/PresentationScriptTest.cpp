// Scripts reach the pool types under their own names.
#include <string>

#include <gtest/gtest.h>

#include "core/script/JSManager.h"
#include "presentation/PresentationTypes.h"
#include "tests/presentation/PresentationFixture.h"

namespace {

using presentationtest::Cell;

class PresentationScriptTest : public presentationtest::PresentationTest {};

TEST_F(PresentationScriptTest, ScriptsReachThePoolManagerAndItsCopies) {
    Client::RegisterPresentationTypes();
    writeTemplates({{"units/hero", cellTemplate("hero")}});
    auto& mgr = makeManager();
    Cell* c = mgr.getAstAutoPool<Cell>("units/hero");
    ASSERT_NE(c, nullptr);
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    // Path ids count down from -1: "units/hero" already holds -1, and asking for "units/new" hands
    // it -2 although no template was written for that path. No pool goes by the id 5, so
    // hasPool(5) is false.
    auto r = js.DoString(R"((function () {
        const m = Client.PoolManager.Instance;
        return [m.pathMapId("units/hero"), m.hasPool("units/hero"), m.hasPool(5), m.WaitNum,
                m.pathMapId("units/new")];
    }))");
    EXPECT_EQ(r.at(0).As<double>(), -1);
    EXPECT_TRUE(r.at(1).As<bool>());
    EXPECT_FALSE(r.at(2).As<bool>());
    EXPECT_EQ(r.at(3).As<double>(), 0);
    EXPECT_EQ(r.at(4).As<double>(), -2);
    EXPECT_EQ(mgr.pathMapId("units/new"), -2);  // the script's call reached the host table

    // A copy handed out to a script and returned by it.
    c->gameObject().setActive(false);
    step();
    // The script takes a copy by its path id, reads IsUsing while it still holds the copy, and
    // then gives it back. Pool.Path is read after disposeOne, so a returned copy must keep its
    // link to its pool.
    auto give = js.DoString(R"((function () {
        const m = Client.PoolManager.Instance;
        const c = m.getOneById(-1);
        const using_ = c.IsUsing;
        m.disposeOne(c);
        return [using_, c.Pool.Path];
    }))");
    EXPECT_TRUE(give.at(0).As<bool>());
    EXPECT_EQ(give.at(1).As<std::string>(), "units/hero");
    step();
    // Both copies are out of use by now, one switched off from C++ and one disposed by the script,
    // so the pool reports nothing in use.
    EXPECT_FALSE(mgr.poolOf(-1)->InUsing());
}

TEST_F(PresentationScriptTest, ScriptsSeeGestureKindsAndCameraSizes) {
    Client::RegisterPresentationTypes();
    GCore::JSManager js(nullptr, GCore::JSManager::Options{0});
    auto r = js.DoString(R"((function () {
        return [Client.GIputType.DRAG, Client.GIputType.CLICK, Client.GIputType.CLICK_DOWN,
                Client.GIputType.CLICK_UP, Client.GIputType.LONG_PRESS,
                Client.CameraController.Instance === null || Client.CameraController.Instance === undefined];
    }))");
    // The array lists the kinds from DRAG to LONG_PRESS, so index i must hold i + 1: DRAG is 1,
    // LONG_PRESS is 5.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.at(static_cast<std::size_t>(i)).As<double>(), i + 1);
    // This test creates no camera controller; a script must then read an absent instance instead
    // of getting an exception.
    EXPECT_TRUE(r.at(5).As<bool>());
}

}  // namespace
