/*
 * Checks the static helpers of UExtensions against results worked out by hand, from plane geometry
 * and clock texts to file deletion, circle casts and UI centring. Helpers that work on plain
 * values are called with literals. Tests that need game objects declare a local engine::Engine
 * first and create the objects from it, because the helpers act on live transforms and components.
 * The two file tests build a small folder tree under the temporary directory, delete in it and
 * remove it at the end.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/world/FVector3.h"
#include "data/messages/Messages.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Material.h"
#include "engine/Physics2D.h"
#include "engine/Renderer.h"
#include "engine/GameObject.h"
#include "engine/Transform.h"
#include "engine/UIRect.h"
#include "engine/ui/UIObject.h"
#include "launcher/UExtensions.h"

using Client::UExtensions;
using engine::Vector2;
using engine::Vector3;

namespace {

// The angle runs clockwise from the first direction to the second, in degrees from 0 up to 360,
// not as a signed or shortest angle.
TEST(UExtensionsTest, DirAngleMeasuresTheClockwiseTurn) {
    struct Case { Vector2 from, to; float expected; };
    // From (1, 0) to (0, 1) is a quarter turn counter-clockwise, so clockwise it is 270, while (0,
    // -1) is 90. A zero vector has no direction and gives 0 on either side.
    const Case cases[] = {
        {{1, 0}, {0, 1}, 270}, {{1, 0}, {0, -1}, 90}, {{1, 0}, {-1, 0}, 180},
        {{1, 0}, {1, 0}, 0},   {{0, 0}, {0, 1}, 0},   {{1, 0}, {0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(UExtensions::DirAngle(c.from, c.to), c.expected, 1e-3f)
            << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
}

TEST(UExtensionsTest, PlaneGeometry) {
    // Height is ignored: the offsets 3 in x and 4 in z give 5, although the points are 12 apart in
    // y.
    EXPECT_FLOAT_EQ(UExtensions::xzDist({0, 5, 0}, {3, -7, 4}), 5.0f);
    // Points that differ only in height have no direction in the plane, so the result is the zero
    // vector instead of a division by zero length.
    EXPECT_EQ(UExtensions::xzPointTo({2, 1, 3}, {2, 90, 3}), Vector3(0, 0, 0));
    // The offset (3, 4) has length 5, which gives the unit direction (0.6, 0.8) with y set to 0.
    Vector3 d = UExtensions::xzPointTo({0, 1, 0}, {3, 9, 4});
    EXPECT_NEAR(d.x, 0.6f, 1e-6f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_NEAR(d.z, 0.8f, 1e-6f);
    // A positive angle turns counter-clockwise here, the opposite sense to DirAngle, which reports
    // 270 for this same pair of directions.
    Vector2 r = UExtensions::rotDir({1, 0}, 90);
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    // The turn takes x towards z, and the input height of 5 is dropped, not carried over.
    Vector3 r3 = UExtensions::rotDir3DByAxisy({1, 5, 0}, 90);
    EXPECT_NEAR(r3.x, 0.0f, 1e-6f);
    EXPECT_EQ(r3.y, 0.0f);
    EXPECT_NEAR(r3.z, 1.0f, 1e-6f);
    EXPECT_NEAR(UExtensions::xzAngle({1, 0, 0}, {0, 7, 1}), 90.0f, 1e-3f);
    // to's height is replaced by from's: (1, 1, 0) against (0, 1, 1) is 60 degrees.
    EXPECT_NEAR(UExtensions::xzAngle({1, 1, 0}, {0, -9, 1}), 60.0f, 1e-3f);
    // The height 4 is replaced by 0, leaving (2, 0, 0) against (-3, 0, 0), which are exactly
    // opposite.
    EXPECT_NEAR(UExtensions::xzAngle({2, 0, 0}, {-3, 4, 0}), 180.0f, 1e-3f);
    EXPECT_EQ(UExtensions::xzAngle({0, 0, 0}, {0, 0, 1}), 0.0f);
    // The tolerance lies between these two differences: about 0.000005 still counts as equal,
    // 0.0001 does not.
    EXPECT_TRUE(UExtensions::equal(1.0f, 1.000005f));
    EXPECT_FALSE(UExtensions::equal(1.0f, 1.0001f));
    // The limits may come in either order: with 3 and 1 the range is still 1 to 3, so 5 becomes 3
    // and -2 becomes 1.
    EXPECT_EQ(UExtensions::clamp(5, 3, 1), 3.0f);
    EXPECT_EQ(UExtensions::clamp(-2, 3, 1), 1.0f);
}

TEST(UExtensionsTest, ClockTexts) {
    EXPECT_EQ(UExtensions::Desc_Minu_Sec(125), "02:05");
    // Minutes do not roll over into hours, so 6000 seconds read as 100 minutes.
    EXPECT_EQ(UExtensions::Desc_Minu_Sec(6000), "100:00");
    // The sign belongs to the seconds field: zero minutes, then -5 padded to two digits after its
    // minus.
    EXPECT_EQ(UExtensions::Desc_Minu_Sec(-5), "00:-05");
    EXPECT_EQ(UExtensions::Desc_Minu_Sec(0), "00:00");
    EXPECT_EQ(UExtensions::Desc_Hour_Miun_Sec(3725), "01:02:05");
    // 100 * 3600 + 59 * 60 + 59 = 363599; hours grow to three digits and do not wrap into days.
    EXPECT_EQ(UExtensions::Desc_Hour_Miun_Sec(363599), "100:59:59");
    // Division and remainder both truncate towards zero, so a negative time puts a minus on each
    // nonzero field.
    EXPECT_EQ(UExtensions::Desc_Hour_Miun_Sec(-3725), "-01:-02:-05");
    EXPECT_EQ(UExtensions::Desc_Hour_Miun_Sec(59), "00:00:59");
}

TEST(UExtensionsTest, SafeParsersGiveZeroInsteadOfFailing) {
    EXPECT_EQ(UExtensions::intSafe(std::string("12")), 12);
    // Spaces around the number are accepted, as is a single leading sign.
    EXPECT_EQ(UExtensions::intSafe(std::string(" -7 ")), -7);
    EXPECT_EQ(UExtensions::intSafe(std::string("+8")), 8);
    // The whole text must be one integer that fits. "12.5" and "12x" are not cut down to 12, and
    // 9999999999 is beyond the 32-bit maximum of 2147483647.
    for (const char* bad : {"12.5", "", "abc", "12x", "9999999999", "--1", "+-1"})
        EXPECT_EQ(UExtensions::intSafe(std::string(bad)), 0) << bad;
    // An absent string is treated like an unreadable one, so a caller cannot tell either from a
    // real 0.
    EXPECT_EQ(UExtensions::intSafe(std::nullopt), 0);
    EXPECT_EQ(UExtensions::longSafe(std::string("9999999999")), 9999999999LL);
    // Twenty digits exceed the 64-bit range, whose maximum has nineteen, and the result is 0
    // rather than the nearest limit.
    EXPECT_EQ(UExtensions::longSafe(std::string("99999999999999999999")), 0);
    EXPECT_EQ(UExtensions::longSafe(std::nullopt), 0);
    EXPECT_FLOAT_EQ(UExtensions::floatSafe(std::string("12.5")), 12.5f);
    // 1e99 is well formed but too large for a float, so it gives 0 and not infinity.
    EXPECT_EQ(UExtensions::floatSafe(std::string("1e99")), 0.0f);
    EXPECT_EQ(UExtensions::floatSafe(std::string("x1")), 0.0f);
    EXPECT_DOUBLE_EQ(UExtensions::doubleSafe(std::string("-0.25")), -0.25);
    EXPECT_EQ(UExtensions::doubleSafe(std::nullopt), 0.0);
}

TEST(UExtensionsTest, ListsAndVectors) {
    // Elements after the third are ignored; fewer than three is an error, unlike the forgiving
    // parsers above.
    EXPECT_EQ(UExtensions::getVal({1, 2, 3, 4}), Vector3(1, 2, 3));
    EXPECT_EQ(UExtensions::toVector3({4, 5, 6}), Vector3(4, 5, 6));
    EXPECT_THROW(UExtensions::getVal({1, 2}), std::invalid_argument);
    EXPECT_THROW(UExtensions::toVector3({}), std::invalid_argument);
    // The old content is replaced as a whole: five elements shrink to three, with no 9 left at the
    // end.
    std::vector<float> v{9, 9, 9, 9, 9};
    UExtensions::setVal(v, {1, 2, 3});
    EXPECT_EQ(v, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(UExtensions::toFlot3({7, 8, 9}), (std::vector<float>{7, 8, 9}));
    const Vector3 b{1, 2, 3};
    // These setters return a changed copy. The source is const, so the later lines still start
    // from (1, 2, 3).
    EXPECT_EQ(UExtensions::setXZVal(b, 5, 6), Vector3(5, 2, 6));
    EXPECT_EQ(UExtensions::setXYVal(b, 5, 6), Vector3(5, 6, 3));
    EXPECT_EQ(UExtensions::setYval(b, 5), Vector3(1, 5, 3));
    EXPECT_EQ(UExtensions::setXval(b, 5), Vector3(5, 2, 3));
    EXPECT_TRUE(Client::Defines::IntList().empty());
}

TEST(UExtensionsTest, FixedPointConversionsRoundTrip) {
    // The fixed-point form has 32 fractional bits: 1.5 * 2^32 = 3 * 2^31 and -2.25 * 2^32 = -9 *
    // 2^30. The inputs are exact in binary, which is why the way back can be compared without a
    // tolerance.
    GCore::FVector3 f = UExtensions::ToFV3({1.5f, -2.25f, 0.0f});
    EXPECT_EQ(f.X, int64_t(3) << 31);
    EXPECT_EQ(f.Y, -(int64_t(9) << 30));
    EXPECT_EQ(f.Z, 0);
    EXPECT_EQ(UExtensions::ToUV3(f), Vector3(1.5f, -2.25f, 0.0f));
}

}  // namespace

namespace {

TEST(UExtensionsScene, SetLayerAndStaticReachTheSubtree) {
    engine::Engine e;
    auto root = e.createObject("root");
    auto child = e.createObject("child");
    auto grand = e.createObject("grand");
    child->transform().setParent(&root->transform());
    grand->transform().setParent(&child->transform());
    // With the flag false only the object itself changes, so the child keeps layer 0.
    UExtensions::setLayer(*root, 5, false);
    EXPECT_EQ(root->layer(), 5);
    EXPECT_EQ(child->layer(), 0);
    UExtensions::setLayer(*root, 7, true);
    EXPECT_EQ(child->layer(), 7);
    EXPECT_EQ(grand->layer(), 7);
    // Unlike setLayer, this takes no flag for the subtree and goes down to the grandchild.
    UExtensions::setStatic(*root, true);
    EXPECT_TRUE(root->isStatic());
    EXPECT_TRUE(grand->isStatic());
    // Changes travel down only: clearing the middle object clears the grandchild but leaves the
    // root static.
    UExtensions::setStatic(*child, false);
    EXPECT_TRUE(root->isStatic());
    EXPECT_FALSE(grand->isStatic());
}

TEST(UExtensionsScene, ParentChangeKeepsTheWorldPosition) {
    engine::Engine e;
    auto parent = e.createObject("p");
    auto obj = e.createObject("o");
    UExtensions::pdSetPosition(parent->transform(), {10, 0, 0});
    UExtensions::pdSetPosition(obj->transform(), {1, 2, 3});
    // The parent sits at x = 10, so keeping the world position (1, 2, 3) means the local position
    // becomes (-9, 2, 3).
    UExtensions::pdSetParent(obj->transform(), &parent->transform());
    EXPECT_EQ(obj->transform().parent(), &parent->transform());
    EXPECT_EQ(obj->transform().position(), Vector3(1, 2, 3));
    // A null parent detaches the object, again without moving it in the world.
    UExtensions::pdSetParent(obj->transform(), nullptr);
    EXPECT_EQ(obj->transform().parent(), nullptr);
    EXPECT_EQ(obj->transform().position(), Vector3(1, 2, 3));
}

TEST(UExtensionsText, Base64BothWays) {
    // Four bytes leave one over after the first group of three, hence the two padding signs. The
    // 0xff byte shows that arbitrary binary data survives both directions.
    EXPECT_EQ(UExtensions::Bytes2String({'h', 'i', '!', 0xff}), "aGkh/w==");
    EXPECT_EQ(UExtensions::String2Bytes("aGkh/w=="), (std::vector<uint8_t>{'h', 'i', '!', 0xff}));
    // The star is outside the base64 alphabet, and bad input throws instead of giving a partial
    // result.
    EXPECT_THROW(UExtensions::String2Bytes("aGk*"), std::invalid_argument);
}

TEST(UExtensionsText, GetAttrGivesZeroForAMissingId) {
    UnitConfig cf;
    (*cf.mutable_attributes())[3] = 42;
    // A missing id reads as 0, so the result alone does not tell it from an attribute stored as 0.
    EXPECT_EQ(UExtensions::GetAttr(cf, 3), 42);
    EXPECT_EQ(UExtensions::GetAttr(cf, 4), 0);
}

TEST(UExtensionsFiles, DelFilesKeepsDirectories) {
    namespace fs = std::filesystem;
    // The process id keeps test runs that share a temporary directory apart; the removal below
    // clears what an aborted run with the same id may have left.
    const fs::path root = fs::path(::testing::TempDir()) / ("delfiles_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / "outside");
    for (const fs::path& f : {root / "a.txt", root / "sub" / "b.txt", root / "sub" / "deeper" / "c.txt",
                              root / "outside" / "keep.txt"})
        std::ofstream(f) << "x";
    fs::create_directory_symlink(root / "outside", root / "sub" / "link");

    // Without recursion only files directly in "sub" go, so c.txt one level down survives.
    UExtensions::delFiles((root / "sub").string(), false);
    EXPECT_FALSE(fs::exists(root / "sub" / "b.txt"));
    EXPECT_TRUE(fs::exists(root / "sub" / "deeper" / "c.txt"));
    // With recursion the files go at each depth while the directories themselves stay.
    UExtensions::delFiles(root.string(), true);
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_FALSE(fs::exists(root / "sub" / "deeper" / "c.txt"));
    EXPECT_TRUE(fs::is_directory(root / "sub" / "deeper"));
    // "outside" is a folder of the root itself, so it is emptied; the link to it stays.
    EXPECT_FALSE(fs::exists(root / "outside" / "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(root / "sub" / "link"));
    // A folder that does not exist is reported as an error and is not treated as already empty.
    EXPECT_THROW(UExtensions::delFiles((root / "missing").string(), true), fs::filesystem_error);
    fs::remove_all(root);
}

// The link's target lies outside the cleaned folder, so keep.txt could only vanish through the
// link. The test above cannot show this, because there the target is inside the cleaned tree.
TEST(UExtensionsFiles, DelFilesDoesNotFollowALinkedDirectory) {
    namespace fs = std::filesystem;
    const fs::path base = fs::path(::testing::TempDir()) / ("delfiles_link_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "target");
    fs::create_directories(base / "cleaned");
    std::ofstream(base / "target" / "keep.txt") << "x";
    fs::create_directory_symlink(base / "target", base / "cleaned" / "link");
    UExtensions::delFiles((base / "cleaned").string(), true);
    EXPECT_TRUE(fs::exists(base / "target" / "keep.txt"));
    fs::remove_all(base);
}

}  // namespace

namespace {

TEST(UExtensionsCasts, AllXFillsTwoHitsAndKeepsMissingOnes) {
    engine::Engine e;
    auto a = e.createObject("a");
    a->transform().setPosition({5, 0, 0});
    a->addComponent<engine::CircleCollider2D>();
    auto b = e.createObject("b");
    b->transform().setPosition({10, 0, 0});
    b->addComponent<engine::CircleCollider2D>();

    // The same object is passed to the later casts on purpose, which is how the test sees which
    // fields a call leaves alone.
    Client::RayCastPara para;
    // The cast runs in the xy plane, so the z of 99 has no effect. The nearer object fills the
    // first set of fields and the farther one the second; contact with a is at 5 - 0.5 = 4.5 and
    // with b at 10 - 0.5 = 9.5.
    EXPECT_EQ(UExtensions::CastColliderAllX(para, {0, 0, 99}, 0.5f, {1, 0}, -1, 100), 2);
    EXPECT_EQ(para.transform.get(), &a->transform());
    EXPECT_EQ(para.transform1.get(), &b->transform());
    EXPECT_NEAR(para.point.x, 4.5f, 1e-4f);
    EXPECT_NEAR(para.normal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(para.point1.x, 9.5f, 1e-4f);

    // Only a is in reach now: the second hit's fields stay as they were.
    EXPECT_EQ(UExtensions::CastColliderAllX(para, {0, 0, 0}, 0.5f, {1, 0}, -1, 6), 1);
    EXPECT_EQ(para.transform.get(), &a->transform());
    EXPECT_EQ(para.transform1.get(), &b->transform());
    EXPECT_NEAR(para.point1.x, 9.5f, 1e-4f);

    // Layer selection: b alone on layer 8.
    b->setLayer(8);
    // The argument is a layer number, not a bit mask: 8 finds b even though a is nearer.
    auto hit = UExtensions::CastCollider({0, 0, 0}, 0.5f, {1, 0}, 8, 100);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.transform.get(), &b->transform());
    // Layer numbers wrap at 32, so 40 selects layer 8 again.
    EXPECT_EQ(UExtensions::CastCollider({0, 0, 0}, 0.5f, {1, 0}, 8 + 32, 100).transform.get(), &b->transform());
    EXPECT_FALSE(UExtensions::CastCollider({0, 0, 0}, 0.5f, {1, 0}, 9, 100));
    EXPECT_FALSE(UExtensions::CastCollider({0, 0, 0}, 0.5f, {0, 1}, -1, 100));
    // With no hit the count is 0 and even the first hit's fields keep their old values, so callers
    // must go by the count.
    EXPECT_EQ(UExtensions::CastColliderAllX(para, {0, 5, 0}, 0.5f, {0, 1}, -1, 100), 0);
    EXPECT_EQ(para.transform.get(), &a->transform());

    auto casts = UExtensions::NewCasts(3);
    ASSERT_EQ(casts.size(), 3u);
    EXPECT_FALSE(casts[2]);
}

TEST(UExtensionsScene, MaterialsAddedOnceAndRemovedByName) {
    engine::Engine e;
    auto obj = e.createObject("r");
    auto& rd = obj->addComponent<engine::MeshRenderer>();
    auto base = std::make_shared<engine::Material>("Base");
    auto glow = std::make_shared<engine::Material>("Glow (Instance)");
    UExtensions::addMaterial(rd, base);
    UExtensions::addMaterial(rd, glow);
    // Adding a material that is already there changes nothing, which leaves two entries.
    UExtensions::addMaterial(rd, base);
    ASSERT_EQ(rd.sharedMaterials().size(), 2u);
    UExtensions::removeMaterial(rd, engine::Material("Missing"));
    EXPECT_EQ(rd.sharedMaterials().size(), 2u);
    // Removal compares names, not objects: this fresh material matches the stored one although
    // that one's name ends in " (Instance)".
    UExtensions::removeMaterial(rd, engine::Material("Glow"));
    ASSERT_EQ(rd.sharedMaterials().size(), 1u);
    EXPECT_EQ(rd.sharedMaterials()[0], base);
    UExtensions::removeMaterial(rd, engine::Material("glow"));
    EXPECT_EQ(rd.sharedMaterials().size(), 1u);
}

TEST(UExtensionsScene, IsInViewUsesTheViewportOnly) {
    engine::Engine e;
    auto obj = e.createObject("cam");
    auto& cam = obj->addComponent<engine::Camera>();
    EXPECT_TRUE(UExtensions::IsInView(cam, {0, 0, 10}));
    EXPECT_FALSE(UExtensions::IsInView(cam, {1000, 0, 10}));
    EXPECT_FALSE(UExtensions::IsInView(cam, {0, -1000, 10}));
}

TEST(UExtensionsScene, IsInViewIsFalseOnTheViewportsEdges) {
    engine::Engine e;
    auto obj = e.createObject("cam");
    auto& cam = obj->addComponent<engine::Camera>();
    cam.orthographic = true;
    cam.orthographicSize = 4;
    // orthographicSize is half the visible height, so the view reaches from -4 to 4 in y and from
    // -w to w in x.
    const float w = cam.orthographicSize * cam.aspect();
    struct Case { Vector3 world; bool inView; };
    // Both bounds are exclusive. A height of 3.9 maps to (3.9 + 4) / 8 = 0.9875 and is inside, 4
    // maps to exactly 1 and is outside.
    const Case cases[] = {
        {{0, 4, 10}, false},  {{0, -4, 10}, false}, {{w, 0, 10}, false}, {{-w, 0, 10}, false},
        {{0, 3.9f, 10}, true}, {{0, -3.9f, 10}, true}, {{0, 0, 10}, true},
        {{0, 0, -10}, true},  // behind the camera: depth is not tested
        {{0, 4.1f, 10}, false}, {{w * 2, 0, 10}, false},
    };
    for (const Case& c : cases) {
        const Vector3 v = cam.worldToViewportPoint(c.world);
        EXPECT_EQ(UExtensions::IsInView(cam, c.world), c.inView)
            << c.world.x << "," << c.world.y << "," << c.world.z << " -> " << v.x << "," << v.y;
    }
    // The edge cases above really sit on 0 and 1.
    EXPECT_EQ(cam.worldToViewportPoint({0, 4, 10}).y, 1.0f);
    EXPECT_EQ(cam.worldToViewportPoint({0, -4, 10}).y, 0.0f);
    EXPECT_EQ(cam.worldToViewportPoint({w, 0, 10}).x, 1.0f);
    EXPECT_EQ(cam.worldToViewportPoint({-w, 0, 10}).x, 0.0f);
}

}  // namespace

namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(UExtensionsClock, DurationTexts) {
    using Client::TimeSpan;
    // Sums of chrono units take the type of the finest unit, so they are converted to TimeSpan
    // before the call.
    auto span = [](auto d) { return std::chrono::duration_cast<TimeSpan>(d); };
    // Days are folded into the hours: 24 + 2 = 26.
    EXPECT_EQ(UExtensions::Desc_Limit_H(span(days(1) + hours(2) + minutes(3) + seconds(4))), "26:03:04");
    EXPECT_EQ(UExtensions::Desc_Limit_H(span(days(5))), "120:00:00");
    // -65 seconds split into 0 hours, -1 minute and -5 seconds, each with its own sign.
    EXPECT_EQ(UExtensions::Desc_Limit_H(span(-(minutes(1) + seconds(5)))), "00:-01:-05");
    EXPECT_EQ(UExtensions::Desc(span(hours(1) + minutes(2) + seconds(3))), "01:02:03");
    EXPECT_EQ(UExtensions::Desc(span(seconds(3) + milliseconds(500))), "00:00:03");
    // Desc keeps only the first eight characters of the full text, so a day part or a minus sign
    // pushes the last digits out: "1.02:03:00" loses its seconds.
    EXPECT_EQ(UExtensions::Desc(span(days(1) + hours(2) + minutes(3))), "1.02:03:");
    EXPECT_EQ(UExtensions::Desc(span(-seconds(5))), "-00:00:0");
    // The smallest value has no positive counterpart in its own type, so code that simply negates
    // it would overflow.
    EXPECT_EQ(UExtensions::Desc(TimeSpan::min()).substr(0, 1), "-");
}

TEST(UExtensionsScene, CloneMonoCopiesAtTheSeedsPoseUnderItsParent) {
    engine::Engine e;
    auto parent = e.createObject("parent");
    // The parent is moved away from the origin so that world and local positions differ: the
    // seed's local x is 3 - 100 = -97, and a mix-up of the two would show in the copy.
    parent->transform().setPosition({100, 0, 0});
    auto seedObj = e.createObject("seed");
    seedObj->transform().setParent(&parent->transform());
    seedObj->transform().setPosition({3, 4, 5});
    auto& seed = seedObj->addComponent<engine::CircleCollider2D>();
    seed.radius = 2.5f;
    auto* copy = UExtensions::cloneMono(seed);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &seed);
    EXPECT_EQ(copy->radius, 2.5f);
    EXPECT_EQ(copy->transform().parent(), &parent->transform());
    Vector3 p = copy->transform().position();
    EXPECT_NEAR(p.x, 3, 1e-4f);
    EXPECT_NEAR(p.y, 4, 1e-4f);
    EXPECT_NEAR(p.z, 5, 1e-4f);
    EXPECT_EQ(parent->transform().childCount(), 2);
}

}  // namespace

namespace {

TEST(UExtensionsScene, UiCentre) {
    engine::Engine e;
    auto obj = e.createObject("ui");
    auto& r = obj->addComponent<engine::UIRect>();
    r.setXY(10, 20);
    r.setSize(100, 40);
    // The centre is the corner plus half the size: (10 + 50, 20 + 20).
    EXPECT_EQ(UExtensions::centerPos(r), Vector2(60, 40));
    UExtensions::setPosByCenter(r, {0, 0});
    EXPECT_EQ(r.x, -50.0f);
    EXPECT_EQ(r.y, -20.0f);
    EXPECT_EQ(UExtensions::centerPos(r), Vector2(0, 0));
}

TEST(UExtensionsScene, UiToolkitObjectCentre) {
    engine::ui::UIObject obj;
    obj.setXY(10, 20);
    obj.setSize(100, 40);
    EXPECT_EQ(UExtensions::centerPos(obj), Vector2(60, 40));
    // The corner is worked back from the centre, 5 - 50 = -45 and 5 - 20 = -15, and the size is
    // left as it was.
    UExtensions::setPosByCenter(obj, {5, 5});
    EXPECT_EQ(obj.x(), -45.0f);
    EXPECT_EQ(obj.y(), -15.0f);
    EXPECT_EQ(obj.width(), 100.0f);
    EXPECT_EQ(UExtensions::centerPos(obj), Vector2(5, 5));
}

}  // namespace
