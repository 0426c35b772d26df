// The option library: parsing of argument vectors into options like the program's own (same
// letters, kinds and value tables), the help listing, and the process-wide set.
#include "core/options/option.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>

namespace {

// A set holding options declared like the program's: letters, kinds, defaults and value tables
// as the program defines them, plus one PREFIX_NO flag, which the program itself does not use.
struct ProgramLikeOptions {
    // Must stay the first member: the options below register with it as they are constructed, and
    // members are constructed in the order of declaration. That order is also the one dump()
    // prints in.
    OptionSet set;
    // The arguments are the default, the letter, the long name, the id of the help text, the
    // prefix kind and the set to join.
    BoolOption upgrade_also{false, 'g', "upgrade-also", 1507, PREFIX_NONE, set};
    BoolOption delete_orphans{false, 'o', "delete-orphans", 1508, PREFIX_NONE, set};
    BoolOption force_current{false, 'f', "force-current", 1509, PREFIX_NONE, set};
    BoolOption verbose{false, 'v', "verbose", 1518, PREFIX_NONE, set};
    BoolOption help{false, 'h', "help", 1525, PREFIX_NONE, set};
    // A letter of 0 means there is no short form. Only --enable-old-keys and --disable-old-keys
    // are accepted, not the bare name.
    BoolOption old_keys{false, 0, "old-keys", 1505, PREFIX_ENABLE_DISABLE, set};
    BoolOption cache{false, 0, "cache", 1, PREFIX_NO, set};
    // After the help id come whether the value may be left out, the number that stands when the
    // option is absent, and the number used when it is given with no value or an empty one. So
    // chosen() is -1 without -q and 0 for a bare "-q".
    StringChoiceOption quiet_mode{
        {{"unattended", 0}, {"noinput", 1}, {"hidden", 2}}, 'q', "quiet-mode", 1521, true, -1, 0, set};
    // Several names share one number. dump() prints it in decimal, so the cases below show 34404
    // for 0x8664, 332 for 0x14C and 43620 for 0xAA64.
    StringChoiceOption arch{{{"64", 0x8664},
                             {"x64", 0x8664},
                             {"x86_64", 0x8664},
                             {"amd64", 0x8664},
                             {"32", 0x14C},
                             {"x86", 0x14C},
                             {"i686", 0x14C},
                             {"aarch64", 0xAA64},
                             {"arm64", 0xAA64}},
                            'a',
                            "arch",
                            1520,
                            false,
                            -1,
                            -1,
                            set};
    // A bare --compact-os gives 1, the same as "lzx", while its absence gives -1.
    StringChoiceOption compact_os{{{"xpress4k", 0}, {"xpress8k", 2}, {"xpress16k", 3}, {"lzx", 1}},
                                  0,
                                  "compact-os",
                                  1500,
                                  true,
                                  -1,
                                  1,
                                  set};
    // The default 0 is also the number of "sys", and an empty value gives -1.
    StringChoiceOption symlink_type{
        {{"native", 2}, {"lnk", 1}, {"sys", 0}, {"wsl", 3}}, 0, "symlink-type", 1530, false, 0, -1, set};
    // The flag before the set tells whether the value may be left out: lang accepts a bare --lang,
    // root refuses a bare -R.
    StringOption root{"", 'R', "root", 1544, false, set};
    StringOption local_package_dir{"", 'l', "local-package-dir", 1519, false, set};
    StringOption lang{"", 0, "lang", 1531, true, set};
    StringOption ini_basename{"setup", 'i', "ini-basename", 1527, false, set};
    // Each use appends a value, whereas a repeated option of the other kinds keeps the last one.
    StringArrayOption site{'s', "site", 1540, set};
    StringArrayOption packages{'P', "packages", 1537, set};

    // Every option the parser matched, in registration order, with its value; then the plain
    // and the unparsed arguments.
    std::string dump() const {
        // Bools and choices are printed with "=", strings and lists with ":", so a case also shows
        // which kind of option took the value.
        std::ostringstream out;
        auto item = [&out](const std::string &text) { out << (out.tellp() > 0 ? " " : "") << text; };
        // Values are joined without quotes, so an empty one leaves only its comma: "[-,--,]" holds
        // three values, the last of them empty.
        auto list = [](const std::vector<std::string> &values) {
            std::string text = "[";
            for (size_t i = 0; i < values.size(); ++i)
                text += (i ? "," : "") + values[i];
            return text + "]";
        };
        for (const Option *option : set.registered_options()) {
            // Options that were not given are left out, so the expected strings need not list
            // defaults.
            if (!option->present())
                continue;
            const std::string name = option->long_name();
            // An option of any other type prints nothing, which is why StopOption does not show up
            // in the dump of its test.
            if (auto *b = dynamic_cast<const BoolOption *>(option))
                item(name + "=" + (b->value() ? "1" : "0"));
            else if (auto *c = dynamic_cast<const StringChoiceOption *>(option))
                item(name + "=" + std::to_string(c->chosen()));
            else if (auto *s = dynamic_cast<const StringOption *>(option))
                item(name + ":" + s->value());
            else if (auto *a = dynamic_cast<const StringArrayOption *>(option))
                item(name + ":" + list(a->values()));
        }
        if (!set.plain_arguments().empty())
            item("plain:" + list(set.plain_arguments()));
        // Filled when an option stops the parse early. A parse that fails leaves it empty, as the
        // "--bogus" case shows with "-o" still to come.
        if (!set.unparsed_arguments().empty())
            item("rest:" + list(set.unparsed_arguments()));
        return out.str();
    }
};

// Both results are checked for failing cases too: options matched before the failure keep their
// values, and a choice given an unknown name is present with -1.
struct ParseCase {
    std::vector<std::string> args; // without the program name
    bool ok;
    std::string expect; // ProgramLikeOptions::dump() after the parse
};

// The next argument is refused as a value if it looks like an option, meaning one or two dashes
// with something behind them. So "-R -x" fails, while "-R ---x" and "-R -" take theirs. A bare "-"
// after -q is taken as well, but fails because no choice has that name. A short option's value may
// follow "=" or stand alone, never directly behind the letter: "-ax64" fails. In "-qg" the value
// of -q may be left out, so it gets 0 and the cluster goes on with g.
const ParseCase parse_cases[] = {
    // Nothing but the program name.
    {{}, true, ""},
    // Clusters of short flags; "=" behind a flag fails when the cluster reaches it.
    {{"-gof"}, true, "upgrade-also=1 delete-orphans=1 force-current=1"},
    {{"-go=f"}, false, "upgrade-also=1"},
    {{"-g=1"}, false, ""},
    {{"-gv", "-h"}, true, "upgrade-also=1 verbose=1 help=1"},
    // Short option with an optional value.
    {{"-q", "--root", "x"}, true, "quiet-mode=0 root:x"},
    {{"-q", "hidden"}, true, "quiet-mode=2"},
    {{"-q", "-"}, false, "quiet-mode=-1"},
    {{"-q", "-g"}, true, "upgrade-also=1 quiet-mode=0"},
    {{"-q"}, true, "quiet-mode=0"},
    {{"-q=hidden"}, true, "quiet-mode=2"},
    {{"-q="}, true, "quiet-mode=0"},
    {{"-qg"}, true, "upgrade-also=1 quiet-mode=0"},
    {{"-q", "Hidden"}, false, "quiet-mode=-1"},
    // Long option with an optional value.
    {{"--quiet-mode=noinput"}, true, "quiet-mode=1"},
    {{"--quiet-mode", "noinput"}, true, "quiet-mode=1"},
    {{"--quiet-mode"}, true, "quiet-mode=0"},
    {{"--quiet-mode="}, false, ""},
    {{"--compact-os"}, true, "compact-os=1"},
    {{"--compact-os=xpress8k"}, true, "compact-os=2"},
    {{"--compact-os", "xpress16k", "--compact-os=xpress4k"}, true, "compact-os=0"},
    {{"--lang", "--help"}, true, "help=1 lang:"},
    {{"--lang", "0407"}, true, "lang:0407"},
    // Required values: "=", the next argument, or a refusal.
    {{"--arch="}, false, ""},
    {{"--arch"}, false, ""},
    {{"--arch", "x86"}, true, "arch=332"},
    {{"--arch=arm64"}, true, "arch=43620"},
    {{"--arch", "X64"}, false, "arch=-1"},
    {{"-a", "x64"}, true, "arch=34404"},
    {{"-a=amd64"}, true, "arch=34404"},
    {{"-ax64"}, false, ""},
    {{"--symlink-type", "wsl"}, true, "symlink-type=3"},
    {{"--symlink-type", ""}, true, "symlink-type=-1"},
    {{"--symlink-type="}, false, ""},
    {{"-R=c:\\x"}, true, "root:c:\\x"},
    {{"-R", "c:\\x"}, true, "root:c:\\x"},
    {{"-Rc:\\x"}, false, ""},
    {{"-R="}, false, ""},
    {{"-R"}, false, ""},
    {{"-R", "--site"}, false, ""},
    {{"-R", "-x"}, false, ""},
    {{"-R", "---x"}, true, "root:---x"},
    {{"-R", "-"}, true, "root:-"},
    {{"-R", ""}, true, "root:"},
    {{"--root=a=b"}, true, "root:a=b"},
    {{"-i", "foo"}, true, "ini-basename:foo"},
    {{"--local-package-dir", "d:\\cache", "-R", "e:\\root"},
     true,
     "root:e:\\root local-package-dir:d:\\cache"},
    // Prefixes: enable-/disable- and no-; the long name alone is refused where no prefix is empty.
    {{"--disable-old-keys"}, true, "old-keys=0"},
    {{"--enable-old-keys"}, true, "old-keys=1"},
    {{"--enable-old-keys", "--disable-old-keys"}, true, "old-keys=0"},
    {{"--old-keys"}, false, ""},
    {{"--no-cache"}, true, "cache=0"},
    {{"--cache"}, true, "cache=1"},
    // Long names are matched as the start of the argument, never abbreviated.
    {{"--verbose=1"}, false, ""},
    {{"--verbosely"}, true, "verbose=1"},
    {{"--verb"}, false, ""},
    {{"--enable-old-keys=1"}, false, ""},
    // Repeated values are kept in order.
    {{"-s", "a", "--site=b", "-s=c"}, true, "site:[a,b,c]"},
    {{"-P", "x", "-P", "y", "--packages", "z"}, true, "packages:[x,y,z]"},
    {{"-s"}, false, ""},
    {{"--site="}, false, ""},
    {{"-sa"}, false, ""},
    // Plain arguments: no dash, three or more dashes, only dashes, the empty string.
    {{"---x", "x"}, true, "plain:[---x,x]"},
    {{"-", "--", "", "-g"}, true, "upgrade-also=1 plain:[-,--,]"},
    // Unknown options stop the parse.
    {{"--no-such-option"}, false, ""},
    {{"-Z"}, false, ""},
    {{"-g", "--bogus", "-o"}, false, "upgrade-also=1"},
};

TEST(OptionSetTest, ParsesArgumentVectors) {
    for (const ParseCase &c : parse_cases) {
        // The trace quotes each argument, so that empty ones can be seen when a case fails.
        std::string joined;
        for (const std::string &a : c.args)
            joined += " '" + a + "'";
        SCOPED_TRACE("arguments:" + joined);
        // A new set for each case, so that no value or list entry is carried over from the one
        // before.
        ProgramLikeOptions options;
        // Element 0 is the program name, which the parser passes over. The vector must be complete
        // before the pointers below are taken, because growing it would move the strings.
        std::vector<std::string> storage{"setup-x86_64.exe"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char *> argv;
        for (std::string &s : storage)
            argv.push_back(&s[0]);
        // With a null default option, plain arguments are collected in the set itself. The vector
        // has no closing null pointer, so the count alone ends the parse.
        EXPECT_EQ(options.set.parse_command_line(static_cast<int>(argv.size()), argv.data(), nullptr), c.ok);
        EXPECT_EQ(options.dump(), c.expect);
    }
}

TEST(OptionSetTest, AbsentOptionsKeepTheirDefaults) {
    ProgramLikeOptions options;
    char name[] = "setup-x86_64.exe";
    char *argv[] = {name};
    ASSERT_TRUE(options.set.parse_command_line(1, argv, nullptr));
    // These three have a default of -1, which no name in their tables maps to, so the number alone
    // tells that the option was not given.
    EXPECT_EQ(options.quiet_mode.chosen(), -1);
    EXPECT_EQ(options.arch.chosen(), -1);
    EXPECT_EQ(options.compact_os.chosen(), -1);
    // "sys", but not given: the reader can still tell the two apart.
    EXPECT_EQ(options.symlink_type.chosen(), 0);
    EXPECT_FALSE(options.symlink_type.present());
    EXPECT_EQ(options.ini_basename.value(), "setup");
    EXPECT_FALSE(options.old_keys.value());
    EXPECT_TRUE(options.site.values().empty());
}

// An option that ends the parse and leaves the rest to its reader.
class StopOption : public Option {
public:
    // The base class is not told about the set, so the option has to register itself.
    explicit StopOption(OptionSet &set) { set.add_option(this); }
    // No colon behind the letter, as the option takes no value; compare "R:" in the ShortNames
    // test.
    std::string short_name() const override { return "e"; }
    std::string long_name() const override { return "exec"; }
    const std::vector<std::string> &name_prefixes() const override { return prefixes_; }
    int help_string_id() const override { return 0; }
    // Ends the parse at once and with success; what follows goes to the unparsed arguments.
    int take_value(const char *, int) override { return TAKE_STOP; }
    int value_kind() const override { return VALUE_NONE; }

private:
    // The one empty prefix is what lets "--exec" match as it stands. It is a member because
    // name_prefixes() returns a reference.
    std::vector<std::string> prefixes_{""};
};

TEST(OptionSetTest, StopLeavesTheRestUnparsed) {
    ProgramLikeOptions options;
    StopOption stop(options.set);
    // parse_arguments takes the arguments without a program name. "-g" is applied before the stop,
    // "-o" is not applied after it, and "--bogus", which would otherwise fail the parse, is left
    // unread.
    EXPECT_TRUE(options.set.parse_arguments({"-g", "--exec", "-o", "--bogus", "x"}));
    EXPECT_EQ(options.dump(), "upgrade-also=1 rest:[-o,--bogus,x]");
}

TEST(OptionSetTest, DefaultOptionTakesPlainArguments) {
    OptionSet set;
    BoolOption flag(false, 'g', "upgrade-also", 1507, PREFIX_NONE, set);
    StringArrayOption collected(0, "collected", 0, set);
    // The default option receives the plain arguments in order in place of the set's own list, the
    // empty one included. "-g" in between is still matched as an option.
    EXPECT_TRUE(set.parse_arguments({"a", "-g", "---b", ""}, &collected));
    EXPECT_TRUE(set.plain_arguments().empty());
    EXPECT_EQ(collected.values(), (std::vector<std::string>{"a", "---b", ""}));
    EXPECT_TRUE(flag.value());

    // A default option that refuses fails the parse.
    StringChoiceOption choice({{"yes", 1}}, 0, "choice", 0, false, 0, 0, set);
    // The table knows only "yes", so the choice refuses "no".
    EXPECT_FALSE(set.parse_arguments({"no"}, &choice));
}

TEST(OptionSetTest, EmptySetWithoutDefaultOptionFails) {
    OptionSet set;
    // A set with options keeps plain arguments; one with neither options nor a default option
    // refuses them. With no arguments at all there is nothing to refuse.
    EXPECT_FALSE(set.parse_arguments({"x"}));
    EXPECT_TRUE(set.parse_arguments({}));
}

TEST(OptionSetTest, ShortNames) {
    ProgramLikeOptions options;
    EXPECT_EQ(options.upgrade_also.short_name(), "g");
    // The colon marks an option that takes a value.
    EXPECT_EQ(options.root.short_name(), "R:");
    EXPECT_EQ(options.site.short_name(), "s:");
    // Only the first character counts: a null there means that the option has no letter.
    EXPECT_EQ(options.lang.short_name()[0], '\0');
    EXPECT_EQ(options.old_keys.name_prefixes(), (std::vector<std::string>{"enable-", "disable-"}));
    // The position of the prefix decides the value: the first one sets the flag and the second
    // clears it, so "--cache" gives 1 and "--no-cache" gives 0.
    EXPECT_EQ(options.cache.name_prefixes(), (std::vector<std::string>{"", "no-"}));
}

TEST(OptionSetTest, HelpListingSortsAlignsAndWraps) {
    OptionSet set;
    BoolOption verbose(false, 'v', "verbose", 1, PREFIX_NONE, set);
    BoolOption old_keys(false, 0, "old-keys", 2, PREFIX_ENABLE_DISABLE, set);
    StringArrayOption site(0, "site", 3, set);
    StringOption site_x("", 'x', "site-x", 4, false, set);
    StringOption very_long("", 0, "a-name-that-is-much-too-long-here", 5, false, set);
    const std::map<int, std::string> texts = {
        {1, "Verbose output"},
        // 45 bytes exactly: not wrapped.
        {2, "123456789 123456789 123456789 123456789 12345"},
        // 46 bytes: wrapped at the last blank among the first 45.
        {3, "123456789 123456789 123456789 123456789 123456 tail words"},
        // No blank among the first 45 bytes: not wrapped at all.
        {4, "1234567890123456789012345678901234567890123456789 more"},
        {5, "Text"},
    };
    std::ostringstream out;
    // The texts come from a function that maps an id to a string, so the listing can be tested
    // without string resources.
    set.print_help(out, [&texts](int id) { return texts.at(id); });
    // Help texts start in column 35 (counted from 0).
    auto row = [](const std::string &head, const std::string &text) {
        // A head of 35 characters or more is followed by a single blank instead of padding. "
        // --a-name-that-is-much-too-long-here" has 39, so its text starts in column 40.
        return head + std::string(head.size() < 35 ? 35 - head.size() : 1, ' ') + text + "\n";
    };
    // Options without a letter get blanks in its place, and prefixed ones are shown with their
    // first prefix. The text for --site breaks at its 40th byte, a blank that is dropped, and goes
    // on in a row with an empty head.
    EXPECT_EQ(out.str(), row("    --a-name-that-is-much-too-long-here", "Text") +
                             row("    --enable-old-keys", "123456789 123456789 123456789 123456789 12345") +
                             row("    --site", "123456789 123456789 123456789 123456789") +
                             row("", "123456 tail words") +
                             row(" -x --site-x", "1234567890123456789012345678901234567890123456789 more") +
                             row(" -v --verbose", "Verbose output"));
    // The listing sorts the set itself.
    EXPECT_EQ(set.registered_options().front(), &very_long);
}

TEST(OptionSetTest, HelpCountsUtf8Bytes) {
    OptionSet set;
    BoolOption flag(false, 'a', "a", 1, PREFIX_NONE, set);
    // 22 two-byte letters, a blank, then more: 44 bytes before the blank.
    std::string word;
    // With "xy" the text has 47 bytes but only 25 characters. Counted in characters it would fit
    // on one row; counted in bytes it must break at the blank, which is byte 45.
    for (int i = 0; i < 22; ++i)
        word += "\xc3\xa9";
    std::ostringstream out;
    set.print_help(out, [&word](int) { return word + " xy"; });
    EXPECT_EQ(out.str(), " -a --a" + std::string(28, ' ') + word + "\n" + std::string(35, ' ') + "xy\n");
}

TEST(GetOptionTest, OptionsRegisterWithTheProcessWideSet) {
    // Other options in this program may have registered already, so the test checks only what is
    // added to this count.
    const size_t before = GetOption::singleton().registered_options().size();
    // Static because the process-wide set holds pointers to the options and outlives this test.
    // Without a set argument, the constructors register there.
    static BoolOption registered(false, 0, "test-registered", 0);
    static StringChoiceOption choice({{"one", 1}}, 0, "test-choice", 0, true, -1, 0);
    const auto &all = GetOption::singleton().registered_options();
    ASSERT_EQ(all.size(), before + 2);
    // New options go to the end, in the order in which they were constructed.
    EXPECT_EQ(all[before], &registered);
    EXPECT_EQ(all[before + 1], &choice);
    EXPECT_EQ(&process_options(), &GetOption::singleton());
}

} // namespace
