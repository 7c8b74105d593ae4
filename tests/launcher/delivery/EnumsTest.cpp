/*
 * Checks the conversions between the two delivery enums and their text. For each listed member,
 * the number, the name and both parse directions are compared, so renumbering or renaming one
 * fails here. Texts that are neither an exact name nor a plain number must throw
 * std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "launcher/delivery/GameChannel.h"
#include "launcher/delivery/ServerGroup.h"

using namespace Client;

TEST(ServerGroupText, NamesAndValuesBothWays) {
    const struct {
        ServerGroup g;
        int value;
        const char* name;
    } cases[] = {{ServerGroup::local, 0, "local"},         {ServerGroup::dev, 1, "dev"},
                 {ServerGroup::dev2, 2, "dev2"},           {ServerGroup::aliyun, 3, "aliyun"},
                 {ServerGroup::amazonrelease, 4, "amazonrelease"}, {ServerGroup::amazonvt1, 5, "amazonvt1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.g), c.value) << c.name;
        EXPECT_EQ(ServerGroupName(c.g), c.name);
        EXPECT_EQ(ParseServerGroup(c.name), c.g);
        EXPECT_EQ(ParseServerGroup(std::to_string(c.value)), c.g);
    }
}

// A number without a member, such as 17, is kept: it is written as its digits and parses back to
// the same value.
TEST(ServerGroupText, ValueThatIsNoMemberUsesItsDigits) {
    EXPECT_EQ(ServerGroupName(static_cast<ServerGroup>(17)), "17");
    EXPECT_EQ(ParseServerGroup("17"), static_cast<ServerGroup>(17));
}

TEST(ServerGroupText, RejectsOtherTexts) {
    // Covers wrong case, surrounding spaces, trailing characters after a number or name, and
    // 99999999999, which exceeds a 32-bit int.
    for (const char* bad : {"", "Dev", "DEV", " dev", "dev ", "1x", "aliyun2", "99999999999"})
        EXPECT_THROW(ParseServerGroup(bad), std::invalid_argument) << '"' << bad << '"';
}

TEST(GameChannelText, NamesAndValuesBothWays) {
    const struct {
        GameChannel c;
        int value;
        const char* name;
    } cases[] = {{GameChannel::GC_TEST, 0, "GC_TEST"},
                 {GameChannel::GC_GOOGLE, 1, "GC_GOOGLE"},
                 {GameChannel::GC_IOS, 2, "GC_IOS"},
                 {GameChannel::GC_WALLET, 3, "GC_WALLET"}};
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.c), c.value) << c.name;
        EXPECT_EQ(GameChannelName(c.c), c.name);
        EXPECT_EQ(ParseGameChannel(c.name), c.c);
        EXPECT_EQ(ParseGameChannel(std::to_string(c.value)), c.c);
    }
}

TEST(GameChannelText, RejectsOtherTexts) {
    // Names need their full prefix and exact case, and a lone sign without digits is no number.
    for (const char* bad : {"google", "gc_google", "GC_GOOGLE ", "", "+"})
        EXPECT_THROW(ParseGameChannel(bad), std::invalid_argument) << '"' << bad << '"';
}
