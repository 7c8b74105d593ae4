// The registry's table and the bound host types as scripts see them.
#include "core/script/AutoStaticCodeRegister.h"
#include "core/script/JSManager.h"
#include "core/world/FVector3.h"
#include "core/world/PhyHitInfo.h"
#include "foundation/Logger.h"
#include "foundation/TimeHelper.h"

#include <gtest/gtest.h>

#include <algorithm>

using GCore::JSManager;
using script::Object;

namespace {

// The framework builds a new fixture for each test, so script globals and loaded types start
// fresh. Logger sinks and the type table are static and do not, so tests that change them have to
// allow for that.
class Registry : public ::testing::Test {
protected:
    // The body becomes a function body, so it has to use return to produce a value. Only the first
    // returned element is kept, converted by the host's ToString, which writes a boolean as
    // "True". A body that returns nothing gives "<empty>".
    std::string Run(const std::string& body) {
        auto r = m.DoString("(function () { " + body + " })");
        return r.empty() ? std::string("<empty>") : r[0].ToString();
    }
    // The text lands inside a try block, so it may hold several statements. It reads e.message, so
    // the "Error: " prefix seen on the host side is absent.
    std::string ErrorOf(const std::string& statement) {
        return Run("try { " + statement + "; return 'no error'; } catch (e) { return e.message; }");
    }
    // A null map is enough here, because these tests use bound host types and load no script
    // modules.
    JSManager m{nullptr, JSManager::Options{0}};
};

TEST_F(Registry, BuildsTheFixedPointTypesByTheOverloadRules) {
    struct Row {
        const char* expression;
        const char* result;
    };
    // Raw values are scaled by 2^32, so 1 is stored as 4294967296 and 3 as 12884901888. The
    // integer constructor cuts fractions off, which is why 1.5 ends as 1. The row for 0.05 shows
    // the passage through a 32-bit float: the nearest float is 13421773 / 2^28, and times 2^32
    // that is 214748368, or 0xCCCCCD0, where the exact product would be 214748364.8.
    const Row rows[] = {
        // Numbers match the 32-bit integer constructor, declared before the float one.
        {"new GCore.FVector3(1.5, 2.5, 3.5).ToString()", "(1,2,3)"},
        {"[new GCore.FVector3(1.5, 2.5, 3.5).X, new GCore.FVector3(-1, 0, 0).X].join()", "4294967296,-4294967296"},
        // One BigInt: the raw constructor with the defaults 0 and 0.
        {"(v => [v.X, v.Y, v.Z].join())(new GCore.FVector3(7n))", "7,0,0"},
        {"new GCore.FVector3().ToString()", "(0,0,0)"},
        // Fractions reach FVector3 through F64 values.
        {"new GCore.FVector3(new GCore.F64(0.5), new GCore.F64(1), new GCore.F64(-2)).ToString()", "(0.5,1,-2)"},
        {"new GCore.FVector4(1, 2, 3, 4).ToString()", "(1,2,3,4)"},
        {"new GCore.FVector4(5n).W", "0"},
        // F64 from a number is the float constructor, from a BigInt the raw one.
        {"new GCore.F64(3).val", "12884901888"},
        {"new GCore.F64(3).ToFloat()", "3"},
        {"new GCore.F64(3n).val", "3"},
        {"new GCore.F64(0.05).val === 0xCCCCCD0n", "true"},
        {"new GCore.F64(NaN).val", "0"},
        {"String(new GCore.F64(1.5))", "1.5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        // String() makes the script do the conversion, so a boolean reads "true" here and not
        // "True" as it would if returned directly.
        EXPECT_EQ(Run(std::string("return String(") + row.expression + ");"), row.result);
    }
}

TEST_F(Registry, NavBuildSettingTakesRadiusFirstAndFillsTheConstants) {
    // The arguments land as radius 0.5, cell size 0.25, cell height 0.125 and tile size 32; the
    // other fields are filled by the constructor. Two of those are compared as raw values because
    // they are not exact fractions: divided by 2^32 they come to about 0.9 and 1.3.
    EXPECT_EQ(Run("const f = (v) => new GCore.F64(v);"
                  " const s = new GCore.NavBuildSetting(f(0.5), f(0.25), f(0.125), f(32));"
                  " return [s.m_cellSize, s.m_cellHeight, s.m_agentHeight, s.m_agentRadius, s.m_agentMaxClimb.val,"
                  " s.m_agentMaxSlope, s.m_edgeMaxError.val, s.m_tileSize].join(' ');"),
              "0.25 0.125 2 0.5 3865470464 45 5583457280 32");
    // Fields are the script's own boxed copies and may be changed.
    EXPECT_EQ(Run("const s = new GCore.NavBuildSetting(); s.m_tileSize = new GCore.F64(8); return String(s.m_tileSize);"), "8");
}

TEST_F(Registry, ValueTypesAreCopiesOnBothSides) {
    GCore::PhyHitInfo hit;
    hit.enttId = 12;
    // The int64_t arguments select the raw constructor, so X holds 5 itself and not 5 * 2^32.
    hit.hitPoint = GCore::FVector3(int64_t(5), int64_t(6), int64_t(7));
    auto fn = m.JsE().EvaluateFunction<GCore::PhyHitInfo(GCore::PhyHitInfo)>(
        "(function (h) { const p = h.hitPoint; p.X = 99n; h.enttId = 13n; return h; })", "t");
    // The script changes p, a copy of the vector, and h, a copy of the whole struct. Only the
    // change to h travels back, since p is never assigned to h.hitPoint again.
    GCore::PhyHitInfo back = fn(hit);
    EXPECT_EQ(hit.enttId, 12);      // the host's value is untouched
    EXPECT_EQ(back.enttId, 13);     // the script's copy came back changed
    EXPECT_EQ(back.hitPoint.X, 5);  // a vector read from a field is the script's own copy
    // A null by-value argument reads as the zero vector.
    auto zero = m.JsE().EvaluateFunction<GCore::FVector3()>("(function () { return null; })", "t");
    EXPECT_EQ(zero(), GCore::FVector3());
}

TEST_F(Registry, ScriptsLogThroughTheFacade) {
    std::vector<std::string> lines;
    // The sinks are static and capture a local vector by reference, so they must be cleared before
    // this test returns.
    Logger::clntLog([&](const std::string& s) { lines.push_back("log:" + s); });
    Logger::clntWarning([&](const std::string& s) { lines.push_back("warn:" + s); });
    Run("Logger.Info(1, null, 'x'); Logger.Warn(2.5, true); Logger.Level = 16; Logger.Info('hidden'); Logger.Warn(); Logger.Level = 126;");
    // Five log calls leave three lines: at level 16 the Info call is dropped while the Warn call
    // still passes, even with no arguments.
    ASSERT_EQ(lines.size(), 3u);
    // Every argument is followed by four spaces, the last one included, and null is written as
    // NULL.
    EXPECT_EQ(lines[0], "log:1    NULL    x    ");
    EXPECT_EQ(lines[1], "warn:2.5    True    ");
    EXPECT_EQ(lines[2], "warn:");
    EXPECT_EQ(Run("return Logger.toMessage(1n, undefined, new GCore.FVector3(1, 2, 3));"), "1    NULL    (1,2,3)    ");
    // Scripts may replace a sink with their own function.
    Run("globalThis.got = []; Logger.clntLogError = (s) => got.push(s); Logger.Error('e'); Logger.SetFilterStr('db');"
        " Logger.Error('no'); Logger.Error('db up'); Logger.SetFilterStr(null); Logger.clntLogError = null;");
    // With the filter set to 'db', 'no' is dropped and 'db up' passes. The first entry was logged
    // before the filter was set.
    EXPECT_EQ(Run("return got.join('|');"), "e    |db up    ");
    // Assigning null from the script leaves the host with an empty function, not a wrapper around
    // null.
    EXPECT_FALSE(Logger::clntLogError());
    Logger::clntLog(nullptr);
    Logger::clntWarning(nullptr);
}

TEST_F(Registry, ContainersOfTheSystemLibrary) {
    // 4.9 is stored as 4, so the list goes from 3, 4 to 7, 4. Remove works by value and not by
    // index: removing 4 succeeds and leaves one element, and 100 is not found.
    EXPECT_EQ(Run("const l = new System.Collections.Generic.List_Int32(); l.Add(3); l.Add(4.9); l.set_Item(0, 7);"
                  " const removed = l.Remove(4); return [l.Count, l.get_Item(0), removed, l.Remove(100)].join();"),
              "1,7,true,false");
    EXPECT_EQ(ErrorOf("new System.Collections.Generic.List_String().get_Item(0)").rfind("c# exception:Index was out of range.", 0), 0u);
    EXPECT_EQ(Run("const l = new System.Collections.Generic.List_Int64(); l.Add(-9223372036854775808n); return l.get_Item(0);"),
              "-9223372036854775808");
    // Both Add and set_Item insert a new key. The array is evaluated from left to right, so the
    // first Count sees two entries and the last one sees the list after Remove(6).
    EXPECT_EQ(Run("const d = new System.Collections.Generic.Dictionary_Int32_List_String(); const l = new System.Collections.Generic.List_String();"
                  " l.Add('a'); d.Add(5, l); d.set_Item(6, l); return [d.Count, d.ContainsKey(5), d.get_Item(5).get_Item(0), d.Keys.Count, d.Remove(6), d.Count].join();"),
              "2,true,a,2,true,1");
    // Add refuses a key that is already present instead of overwriting its value.
    EXPECT_NE(ErrorOf("const d = new System.Collections.Generic.Dictionary_Int32_Int64(); d.Add(1, 1n); d.Add(1, 2n)")
                  .find("An item with the same key has already been added. Key: 1"),
              std::string::npos);
    EXPECT_NE(ErrorOf("new System.Collections.Generic.Dictionary_String_List_Int32().get_Item('k')").find("The given key 'k' was not present"),
              std::string::npos);
    EXPECT_EQ(Run("const l = new System.Collections.Generic.List_Object(); l.Add('s'); l.Add(1); l.Clear(); return l.Count;"), "0");
}

TEST_F(Registry, TypesLoadOnFirstUseOnly) {
    // Building the manager loads no bound type. Naming GCore.F64 then loads that type alone, not
    // the rest of its namespace.
    EXPECT_TRUE(m.JsE().LoadedTypes().empty());
    Run("return GCore.F64;");
    EXPECT_EQ(m.JsE().LoadedTypes(), std::vector<std::string>{"GCore.F64"});
}

TEST_F(Registry, RegistersItsTableInOrder) {
    const auto names = AutoStaticCodeRegister::TypeNames();
    // A name that is not in the table gives the index names.size().
    auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    const std::vector<std::string> ordered = {
        "System.Collections.Generic.List_Int32", "System.Collections.Generic.List_String", "System.Collections.Generic.List_Object",
        "Logger", "GCore.JSManager", "GCore.PhyHitInfo", "GCore.F64", "GCore.FVector3", "GCore.FVector4",
        "GCore.MonoPInvokeCallbackAttribute", "GCore.NavBuildSetting",
    };
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        SCOPED_TRACE(ordered[i]);
        // This has to come before the order check: a missing name gets the index past the end,
        // which would pass as coming after its predecessor. Only relative order is tested, so
        // other types may stand in between.
        ASSERT_LT(at(ordered[i]), std::ptrdiff_t(names.size()));
        if (i > 0) {
            EXPECT_LT(at(ordered[i - 1]), at(ordered[i]));
        }
    }
}

struct ClientThing {
    int32_t Answer() const { return 42; }
};
void BindClientThing(script::Class<ClientThing>& c) { c.Ctor<>().Method("Answer", &ClientThing::Answer); }

// Exists only to be a different C++ type from ClientThing, for the entries that reuse a taken
// name.
struct OtherThing {};
void BindOtherThing(script::Class<OtherThing>& c) { c.Ctor<>(); }

TEST(RegistryLayers, ListedTypesFillTheirLinesAndOthersFollowTheList) {
    using Group = AutoStaticCodeRegister::Group;
    // Fetches the names anew on each call, because the table grows during the test.
    auto at = [](const std::string& n) {
        const auto names = AutoStaticCodeRegister::TypeNames();
        return std::find(names.begin(), names.end(), n) - names.begin();
    };
    auto size = [] { return std::ptrdiff_t(AutoStaticCodeRegister::TypeNames().size()); };
    // Until its layer fills it, a reserved line is simply absent.
    ASSERT_EQ(at("Client.World"), size());
    // One C++ type may be registered under several names. The two unlisted names are given in
    // reverse order, so that sorting by name can be told from keeping the order of arrival.
    AutoStaticCodeRegister::AddTypes(Group::Client, {script::Entry<ClientThing, &BindClientThing>("Client.World"),
                                                     script::Entry<ClientThing, &BindClientThing>("Client.ZzRegistryTestThing"),
                                                     script::Entry<OtherThing, &BindOtherThing>("Client.AaRegistryTestThing")});
    // The same lines again change nothing.
    AutoStaticCodeRegister::AddTypes(Group::Client, {script::Entry<ClientThing, &BindClientThing>("Client.World"),
                                                     script::Entry<ClientThing, &BindClientThing>("Client.ZzRegistryTestThing")});
    // The listed type sits at its place in the Client group, between its neighbours of the list.
    EXPECT_LT(at("Client.HttpSender"), at("Client.World"));
    EXPECT_LT(at("Client.World"), at("GCore.DBPool"));
    // Off-list types come after the whole list, ordered by name, not by the order given.
    EXPECT_LT(at("GCore.RuntimeSystem"), at("Client.AaRegistryTestThing"));
    EXPECT_LT(at("Client.AaRegistryTestThing"), at("Client.ZzRegistryTestThing"));
    EXPECT_LT(at("Client.ZzRegistryTestThing"), size());
    EXPECT_LT(at("System.Array_FVector3"), at("Client.AaRegistryTestThing")); // the core's own off-list types first
    const auto names = AutoStaticCodeRegister::TypeNames();
    // The second AddTypes call repeated this entry, which must not add a second line.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Client.World"), 1);

    // Another type under a taken name, or a line the table does not reserve, is refused.
    EXPECT_THROW(AutoStaticCodeRegister::AddTypes(Group::Client, {script::Entry<OtherThing, &BindOtherThing>("Client.World")}),
                 std::invalid_argument);
    // The name is already held by ClientThing in the Client group, and asking through another
    // group does not free it.
    EXPECT_THROW(AutoStaticCodeRegister::AddTypes(Group::GCore, {script::Entry<OtherThing, &BindOtherThing>("Client.ZzRegistryTestThing")}),
                 std::invalid_argument);
    // FillSlot accepts only names the list reserves, whereas AddTypes also took unlisted ones and
    // placed them after the list.
    EXPECT_THROW(AutoStaticCodeRegister::FillSlot(script::Entry<OtherThing, &BindOtherThing>("Client.NotAListedType")),
                 std::invalid_argument);

    // Created after the types were added, so its scripts see both names. Each Answer gives 42,
    // hence 84.
    JSManager m(nullptr, JSManager::Options{0});
    EXPECT_EQ(m.DoString("(function () { return new Client.World().Answer() + new Client.ZzRegistryTestThing().Answer(); })").at(0).As<double>(), 84);
}

} // namespace

namespace {

TEST(RegistryStatics, TheGameClockGivesDatesAsScriptDatesAndDurationsAsMilliseconds) {
    // Device now: 2024-01-02 03:04:05.250 UTC, in a zone one hour ahead; server 10 s ahead.
    const auto now = std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + std::chrono::hours{3} +
                     std::chrono::minutes{4} + std::chrono::seconds{5} + std::chrono::milliseconds{250};
    TimeHelper::resetState();
    // The clock returns a captured constant, so time stands still and two readings of now can be
    // compared for exact equality.
    TimeHelper::setDeviceClock([now] { return std::chrono::system_clock::time_point(now); });
    TimeHelper::setZoneOffset([](std::chrono::system_clock::time_point) { return std::chrono::hours{1}; });
    JSManager m(nullptr, JSManager::Options{0});
    auto run = [&m](const std::string& body) {
        auto r = m.DoString("(function () { " + body + " })");
        return r.empty() ? std::string("<empty>") : r[0].ToString();
    };
    run("TimeHelper.setServerTime(TimeHelper.nowTimeStamp() + 10);");
    // The date is the calendar value of the server's now (device local time plus 10 s), no zone applied.
    EXPECT_EQ(run("return TimeHelper.getNowServerTime().toISOString();"), "2024-01-02T04:04:15.250Z");
    // Months in Date.UTC count from 0, so 0 is January. The calendar value from getNowServerTime,
    // converted back, must give exactly the server's current timestamp, which means toTimeStamp
    // takes the zone hour off again.
    EXPECT_EQ(run("const d = new Date(Date.UTC(2024, 0, 2, 4, 4, 15, 250)); return TimeHelper.toTimeStamp(d) === TimeHelper.nowTimeStamp();"),
              "True");
    // Timestamps are in seconds and script dates in milliseconds, so 1.5 becomes 1500.
    EXPECT_EQ(run("return TimeHelper.timeStampToUtcDate(1.5).getTime();"), "1500");
    // A timestamp 90.5 s in the past is a duration of 90500 ms.
    EXPECT_EQ(run("return TimeHelper.DeltaTime(TimeHelper.nowTimeStamp() - 90.5);"), "90500");
    // The same timestamp with the sign turned round: DeltaTime is now minus the timestamp,
    // FutureDeltaTime the timestamp minus now.
    EXPECT_EQ(run("return TimeHelper.FutureDeltaTime(TimeHelper.nowTimeStamp() - 90.5);"), "-90500");
    // 100 / 7 is about 14.29 and the step number drops the fraction, giving 14.
    EXPECT_EQ(run("return [TimeHelper.DAY_SEC, TimeHelper.toTimeStep(100, 7), typeof TimeHelper.ServerDiffTime].join();"), "86400,14,number");
    EXPECT_EQ(run("try { new TimeHelper(); return 'made'; } catch (e) { return e.message; }"), "invalid arguments to TimeHelper constructor");
    // A step of zero reaches the script as a catchable host exception.
    EXPECT_EQ(run("try { TimeHelper.toTimeStep(1, 0); return 'no error'; } catch (e) { return e.message.startsWith('c# exception:'); }"),
              "True");
    m.Dispose();
    // Clock, zone and server offset are static, so leaving them set would carry this frozen time
    // into later tests of the same process.
    TimeHelper::setDeviceClock(nullptr);
    TimeHelper::setZoneOffset(nullptr);
    TimeHelper::resetState();
}

} // namespace
