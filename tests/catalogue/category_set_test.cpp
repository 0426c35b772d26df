// A package's categories: ordered without regard to case, each name once in its first spelling,
// the same whether the names sit in the small array or, once there are many, in the tree.
#include "catalogue/category_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> names(const CategorySet &set) {
    return std::vector<std::string>(set.begin(), set.end());
}

TEST(CategorySet, OrderCaseAndFirstSpelling) {
    CategorySet set;
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.begin(), set.end());
    EXPECT_TRUE(set.insert("Devel").second);
    EXPECT_TRUE(set.insert("base").second);
    EXPECT_FALSE(set.insert("DEVEL").second);
    auto again = set.insert("Base");
    EXPECT_FALSE(again.second);
    EXPECT_EQ(*again.first, "base");
    EXPECT_TRUE(set.insert("All").second);
    EXPECT_EQ(names(set), (std::vector<std::string>{"All", "base", "Devel"}));
    EXPECT_EQ(set.count("BASE"), 1u);
    EXPECT_EQ(set.count("Libs"), 0u);
    EXPECT_EQ(set.find("devel")->size(), 5u);
    EXPECT_EQ(set.erase("ALL"), 1u);
    EXPECT_EQ(set.erase("All"), 0u);
    EXPECT_EQ(names(set), (std::vector<std::string>{"base", "Devel"}));
    CategorySet copy = set;
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(names(copy), (std::vector<std::string>{"base", "Devel"}));
}

TEST(CategorySet, ManyNamesKeepTheirOrderAcrossTheChangeOfForm) {
    // Names given in an order of their own, each also in upper case: past 32 names the tree
    // takes over, and nothing may be lost, doubled or reordered.
    CategorySet set;
    std::vector<std::string> want;
    for (int i = 0; i < 1000; ++i) {
        std::string name = "cat" + std::to_string(i * 7919 % 1000);
        want.push_back(name);
        EXPECT_TRUE(set.insert(name).second) << name;
        std::string upper = name;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_FALSE(set.insert(upper).second) << upper;
        ASSERT_EQ(set.size(), static_cast<size_t>(i + 1));
        if (i == 31 || i == 32) {
            CategorySet copy = set;
            EXPECT_EQ(names(copy), names(set));
        }
    }
    std::sort(want.begin(), want.end(), CaseInsensitiveLess());
    EXPECT_EQ(names(set), want);
    EXPECT_EQ(set.count("CAT999"), 1u);
    EXPECT_EQ(set.erase("cat500"), 1u);
    EXPECT_EQ(set.count("cat500"), 0u);
    EXPECT_EQ(set.size(), 999u);
    CategorySet copy = set;
    EXPECT_EQ(names(copy), names(set));
}

} // namespace
