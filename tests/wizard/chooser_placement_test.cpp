// The chooser's stored window placement ("chooser_window_settings"): eleven unsigned 32-bit
// numbers, so that coordinates left of or above the primary monitor come back as they were.
#include "wizard/chooser_page.h"

#include <gtest/gtest.h>

#include <string>

namespace {

WINDOWPLACEMENT sample() {
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    p.flags = WPF_RESTORETOMAXIMIZED;
    p.showCmd = SW_SHOWMAXIMIZED;
    p.ptMinPosition = POINT{-1, -1};
    p.ptMaxPosition = POINT{-1920, -8};
    p.rcNormalPosition = RECT{-1800, 40, -200, 900};
    return p;
}

TEST(ChooserPlacement, NegativeCoordinatesRoundTripAsUnsignedNumbers) {
    const std::string text = format_placement(sample());
    EXPECT_EQ(text, "44,2,3,4294967295,4294967295,4294965376,4294967288,4294965496,40,4294967096,900");
    WINDOWPLACEMENT back{};
    ASSERT_TRUE(parse_placement(text, back));
    EXPECT_FALSE(placements_differ(back, sample()));
    EXPECT_EQ(back.rcNormalPosition.left, -1800);
    EXPECT_EQ(back.ptMaxPosition.y, -8);
}

TEST(ChooserPlacement, OnlyElevenNumbersAreTaken) {
    struct {
        const char *text;
        bool taken;
        long normal_left;
    } cases[] = {
        {"44,0,1,0,0,0,0,10,20,30,40", true, 10},
        {",,44,,0,1,0,0,0,0,10,20,30,40,,", true, 10},    // runs of commas are one separator
        {"44,0,1,0,0,0,0,12px,20,30,40", true, 12},       // leading digits only
        {"44,0,1,0,0,0,0,x,20,30,40", true, 0},           // no digits: 0
        {"44,0,1,0,0,0,0,-10,20,30,40", true, 0},         // a sign is no digit
        {"44,0,1,0,0,0,0,4294967306,20,30,40", true, 10}, // kept to 32 bits
        {"44,0,1,0,0,0,0,10,20,30", false, 0},
        {"44,0,1,0,0,0,0,10,20,30,40,50", false, 0},
        {"", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        WINDOWPLACEMENT p = sample();
        EXPECT_EQ(parse_placement(c.text, p), c.taken);
        if (c.taken)
            EXPECT_EQ(p.rcNormalPosition.left, c.normal_left);
        else
            EXPECT_FALSE(placements_differ(p, sample())); // left untouched
    }
}

TEST(ChooserPlacement, AnyOfTheElevenValuesMakesADifference) {
    const WINDOWPLACEMENT base = sample();
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        WINDOWPLACEMENT other = base;
        std::string text = format_placement(base);
        // Change the i-th value by one through the stored form.
        size_t start = 0;
        for (int k = 0; k < i; ++k)
            start = text.find(',', start) + 1;
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const unsigned long value = std::stoul(text.substr(start, end - start));
        text.replace(start, end - start, std::to_string((value + 1) & 0xFFFFFFFFul));
        ASSERT_TRUE(parse_placement(text, other));
        EXPECT_TRUE(placements_differ(other, base));
    }
}

} // namespace
