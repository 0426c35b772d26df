// Command-line options: option objects of four kinds register themselves, at static
// initialisation, with the process-wide set (GetOption::singleton()); the entry point parses the
// program's arguments once and readers then ask each object for its value.
//
// Define an option as a static object in the unit that reads it, for example
//   static BoolOption no_verify_option(false, 'X', "no-verify", IDS_HELP_NO_VERIFY);
//   static StringOption root_option("", 'R', "root", IDS_HELP_ROOT, false);
//   static StringArrayOption site_option('s', "site", IDS_HELP_SITE);
// and read it after parsing: no_verify_option.value(), root_option.value(),
// site_option.values(), and any option's present().
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class OptionSet;

// The texts that may stand in front of a flag's long name (index 0 is the plain form).
enum {
    PREFIX_NONE = 0,           // "" only
    PREFIX_ENABLE_DISABLE = 1, // "enable-" (value true), "disable-" (value false)
    PREFIX_NO = 2,             // "" (value true), "no-" (value false)
};

// What an option takes behind its name.
enum { VALUE_NONE = 0, VALUE_OPTIONAL = 1, VALUE_REQUIRED = 2 };

// Results of Option::take_value.
enum { TAKE_REFUSED = 0, TAKE_ACCEPTED = 1, TAKE_STOP = 2 };

class Option {
public:
    Option() = default;
    Option(const Option &) = delete;
    Option &operator=(const Option &) = delete;
    virtual ~Option();

    // First character: the short letter, or NUL for none; options with a value add ":".
    virtual std::string short_name() const = 0;
    // The long name without dashes.
    virtual std::string long_name() const = 0;
    // Texts that may stand in front of the long name; index 0 is the plain form.
    virtual const std::vector<std::string> &name_prefixes() const = 0;
    // String-table id of the help text.
    virtual int help_string_id() const = 0;
    // Stores the value (null: none given); returns TAKE_REFUSED (the parse fails), TAKE_ACCEPTED
    // or TAKE_STOP (accepted, and the remaining arguments are left unparsed).
    virtual int take_value(const char *value, int prefix_index) = 0;
    // VALUE_NONE, VALUE_OPTIONAL or VALUE_REQUIRED.
    virtual int value_kind() const = 0;

    // True once the parser has matched this option, whether or not its value was accepted.
    bool present() const { return present_; }
    void set_present(bool present) { present_ = present; }

private:
    bool present_ = false;
};

// The process-wide option set; every option registers here unless given another set.
OptionSet &process_options();

// A flag. take_value sets true for prefix index 0 and false for any other prefix.
class BoolOption : public Option {
public:
    BoolOption(bool default_value, char short_letter, const char *long_name, int help_id,
               int prefix_kind = PREFIX_NONE, OptionSet &set = process_options());
    ~BoolOption() override;

    std::string short_name() const override;
    std::string long_name() const override;
    const std::vector<std::string> &name_prefixes() const override;
    int help_string_id() const override { return help_id_; }
    int take_value(const char *value, int prefix_index) override;
    int value_kind() const override { return VALUE_NONE; }

    bool value() const { return value_; }
    bool default_value() const { return default_; }

private:
    bool value_;
    bool default_;
    char short_letter_;
    const char *long_name_;
    int help_id_;
    int prefix_kind_;
};

// One text value, optional or required behind the name.
class StringOption : public Option {
public:
    StringOption(const std::string &default_value, char short_letter, const char *long_name, int help_id,
                 bool optional, OptionSet &set = process_options());
    ~StringOption() override;

    std::string short_name() const override;
    std::string long_name() const override;
    const std::vector<std::string> &name_prefixes() const override;
    int help_string_id() const override { return help_id_; }
    // Null: accepted (value unchanged) when optional, refused when required. Text: stored.
    int take_value(const char *value, int prefix_index) override;
    int value_kind() const override { return optional_ ? VALUE_OPTIONAL : VALUE_REQUIRED; }

    const std::string &value() const { return value_; }

private:
    std::string value_;
    char short_letter_;
    const char *long_name_;
    int help_id_;
    bool optional_;
};

// A text that must be one of a fixed list of words (compared exactly), each standing for an
// integer. The program's choice options all register with the process-wide set; the set
// argument exists for tests, which parse into sets of their own.
class StringChoiceOption : public StringOption {
public:
    using Choices = std::vector<std::pair<const char *, int>>;

    StringChoiceOption(Choices choices, char short_letter, const char *long_name, int help_id, bool optional,
                       int value_when_absent, int value_when_empty, OptionSet &set = process_options());
    ~StringChoiceOption() override;

    // As StringOption, then: an empty text selects the value for an empty text; otherwise the
    // first matching word selects its integer; no match is refused.
    int take_value(const char *value, int prefix_index) override;

    // The integer of the chosen word; the value when absent until a word is accepted.
    int chosen() const { return chosen_; }

private:
    Choices choices_;
    int chosen_;
    int value_when_empty_;
};

// A repeatable option that collects its values in the order given; a value is required.
class StringArrayOption : public Option {
public:
    StringArrayOption(char short_letter, const char *long_name, int help_id,
                      OptionSet &set = process_options());
    ~StringArrayOption() override;

    std::string short_name() const override;
    std::string long_name() const override;
    const std::vector<std::string> &name_prefixes() const override;
    int help_string_id() const override { return help_id_; }
    int take_value(const char *value, int prefix_index) override;
    int value_kind() const override { return VALUE_REQUIRED; }

    // A copy of the values given.
    std::vector<std::string> values() const { return values_; }

private:
    std::vector<std::string> values_;
    char short_letter_;
    const char *long_name_;
    int help_id_;
};

// Turns a help string id into its UTF-8 text.
using HelpTextLoader = std::function<std::string(int id)>;

// The registry of options and the parser of arguments. Options are not owned.
class OptionSet {
public:
    OptionSet() = default;
    OptionSet(const OptionSet &) = delete;
    OptionSet &operator=(const OptionSet &) = delete;
    virtual ~OptionSet();

    // Appends; duplicates are not checked.
    virtual void add_option(Option *option);
    // Parses arguments 1 to argc-1 (argc 1: true at once, nothing touched). Arguments that are
    // not options go to `default_option`'s take_value, else to plain_arguments(). Returns false
    // at the first refused argument.
    virtual bool parse_command_line(int argc, char **argv, Option *default_option = nullptr);
    // The same for a list of arguments without the program name (empty: true at once).
    virtual bool parse_arguments(const std::vector<std::string> &args, Option *default_option = nullptr);
    // Parses what is queued.
    virtual bool parse_pending(Option *default_option = nullptr);
    // Writes the listing, sorted by long name (the registration order is lost): short letter,
    // long name with its first prefix, the help text from column 35 wrapped at 45 bytes.
    virtual void print_help(std::ostream &out, const HelpTextLoader &loader);

    virtual const std::vector<Option *> &registered_options() const { return options_; }
    virtual const std::vector<std::string> &plain_arguments() const { return plain_; }
    // What followed an argument whose option answered TAKE_STOP.
    virtual const std::vector<std::string> &unparsed_arguments() const { return unparsed_; }

protected:
    // Forgets every option and argument.
    void reset();

private:
    void handle_first_argument();
    void apply_option(const std::string &arg, size_t dashes);
    bool take_next_argument(std::string &value);

    std::vector<Option *> options_;
    std::vector<std::string> queue_;
    std::vector<std::string> plain_;
    std::vector<std::string> unparsed_;
    Option *default_option_ = nullptr;
    int last_result_ = TAKE_ACCEPTED;
};

// The process-wide option set, built on first use (so before any option registers itself).
class GetOption : public OptionSet {
public:
    static GetOption &singleton();
    ~GetOption() override;

private:
    GetOption() = default;
};

inline OptionSet &process_options() {
    return GetOption::singleton();
}
