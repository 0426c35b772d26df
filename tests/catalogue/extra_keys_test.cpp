// The saved extra public keys: "extrakeys" loaded into lines, edited, and stored back only when
// the list holds a buffer.
#include "catalogue/extra_keys.h"

#include "core/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// "(none)" stands for a key that is absent, which keeps it apart from a key stored with an empty
// value.
std::string value_of(const SettingsStore &store) {
    const char *v = store.lookup("extrakeys");
    return v ? v : "(none)";
}

// Each case parses a settings text, lets a list load from it, edits the list, and reads the store
// again once the list is gone.
TEST(ExtraKeyList, LoadEditStore) {
    const struct {
        const char *name;
        const char *file;
        std::function<void(ExtraKeyList &)> edit;
        std::vector<std::string> keys;
        const char *stored;
    } cases[] = {
        {"absent, untouched", "", [](ExtraKeyList &) {}, {}, "(none)"},
        {"absent, one added", "", [](ExtraKeyList &l) { l.add_if_new("(k1)"); }, {"(k1)"}, "(k1)"},
        {"two kept", "extrakeys\n\t(k1)\n\t(k2)\n", [](ExtraKeyList &) {}, {"(k1)", "(k2)"}, "(k1)\n(k2)"},
        {"cleared keeps the file's value",
         "extrakeys\n\t(k1)\n",
         [](ExtraKeyList &l) { l.clear(); },
         {},
         "(k1)"},
        {"cleared then one saved",
         "extrakeys\n\t(k1)\n\t(k2)\n",
         [](ExtraKeyList &l) {
             // The clearing alone leaves the file's value in place, as the case above shows; it is
             // the key added afterwards that makes the list replace it.
             l.clear();
             l.add_if_new("(k2)");
         },
         {"(k2)"},
         "(k2)"},
        {"known and prefix keys are not added twice",
         "extrakeys\n\t(k1 long)\n",
         [](ExtraKeyList &l) {
             l.add_if_new("(k1 long)");
             // "(k1" is the beginning of the known "(k1 long)" and is dropped. "(k1 longer)"
             // differs from it at the ninth character, "e" against ")", so it counts as new.
             l.add_if_new("(k1");
             l.add_if_new("(k1 longer)");
         },
         {"(k1 long)", "(k1 longer)"},
         "(k1 long)\n(k1 longer)"},
        {"append always adds",
         "extrakeys\n\t(k1)\n",
         [](ExtraKeyList &l) { l.append_key("(k1)"); },
         {"(k1)", "(k1)"},
         "(k1)\n(k1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore store;
        store.parse(c.file);
        {
            // The list stores its keys when it is destroyed, so it needs a scope that ends before
            // value_of reads the store, and the store must outlive it.
            ExtraKeyList list;
            EXPECT_EQ(ExtraKeyList::instance(), &list);
            c.edit(list);
            ASSERT_EQ(list.key_count(), c.keys.size());
            for (size_t i = 0; i < c.keys.size(); ++i)
                EXPECT_EQ(list.key_at(i).value_or("(none)"), c.keys[i]);
            // An index equal to the count is past the end and gives an empty result.
            EXPECT_FALSE(list.key_at(c.keys.size()).has_value());
        }
        EXPECT_EQ(ExtraKeyList::instance(), nullptr);
        EXPECT_EQ(value_of(store), c.stored);
    }
}

} // namespace
