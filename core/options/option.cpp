// The option objects and the parser of the process-wide option set.
#include "core/options/option.h"

#include <algorithm>

namespace {

// Column where help texts start, and the width they wrap at.
constexpr size_t HELP_COLUMN = 35;
constexpr size_t HELP_WIDTH = 45;

// The lists are static because callers keep references to them. Their order matters: the index of
// the matched text reaches take_value, where a flag reads 0 as true.
const std::vector<std::string> &prefix_list(int kind) {
    static const std::vector<std::string> none{""};
    static const std::vector<std::string> enable_disable{"enable-", "disable-"};
    static const std::vector<std::string> no{"", "no-"};
    switch (kind) {
    case PREFIX_ENABLE_DISABLE:
        return enable_disable;
    case PREFIX_NO:
        return no;
    default:
        return none;
    }
}

// Without a letter the result is still one character long, a NUL, so callers can read
// short_name()[0] and test it for zero.
std::string letter_name(char letter, bool takes_value) {
    std::string name(1, letter);
    if (letter && takes_value)
        name += ':';
    return name;
}

// Index of the first character that is not a dash (npos: only dashes, or empty).
size_t leading_dashes(const std::string &arg) {
    return arg.find_first_not_of('-');
}

// A lone "-" or "--" gives npos and "---x" gives 3, so none of these counts as an option; they can
// be plain arguments or values.
bool looks_like_option(const std::string &arg) {
    size_t n = leading_dashes(arg);
    return n == 1 || n == 2;
}

} // namespace

Option::~Option() = default;

// ---- BoolOption

BoolOption::BoolOption(bool default_value, char short_letter, const char *long_name, int help_id,
                       int prefix_kind, OptionSet &set)
    : value_(default_value), default_(default_value), short_letter_(short_letter), long_name_(long_name),
      help_id_(help_id), prefix_kind_(prefix_kind) {
    set.add_option(this);
}

BoolOption::~BoolOption() = default;

std::string BoolOption::short_name() const {
    return letter_name(short_letter_, false);
}

std::string BoolOption::long_name() const {
    return long_name_;
}

const std::vector<std::string> &BoolOption::name_prefixes() const {
    return prefix_list(prefix_kind_);
}

int BoolOption::take_value(const char *, int prefix_index) {
    value_ = prefix_index == 0;
    return TAKE_ACCEPTED;
}

// ---- StringOption

StringOption::StringOption(const std::string &default_value, char short_letter, const char *long_name,
                           int help_id, bool optional, OptionSet &set)
    : value_(default_value), short_letter_(short_letter), long_name_(long_name), help_id_(help_id),
      optional_(optional) {
    // For a StringChoiceOption this runs in the base constructor, before its word list exists, so
    // add_option may keep the pointer but must not call the option's virtual methods.
    set.add_option(this);
}

StringOption::~StringOption() = default;

std::string StringOption::short_name() const {
    return letter_name(short_letter_, true);
}

std::string StringOption::long_name() const {
    return long_name_;
}

const std::vector<std::string> &StringOption::name_prefixes() const {
    return prefix_list(PREFIX_NONE);
}

int StringOption::take_value(const char *value, int) {
    if (!value)
        return optional_ ? TAKE_ACCEPTED : TAKE_REFUSED;
    value_ = value;
    return TAKE_ACCEPTED;
}

// ---- StringChoiceOption

StringChoiceOption::StringChoiceOption(Choices choices, char short_letter, const char *long_name, int help_id,
                                       bool optional, int value_when_absent, int value_when_empty,
                                       OptionSet &set)
    : StringOption("", short_letter, long_name, help_id, optional, set), choices_(std::move(choices)),
      chosen_(value_when_absent), value_when_empty_(value_when_empty) {}

StringChoiceOption::~StringChoiceOption() = default;

int StringChoiceOption::take_value(const char *value, int prefix_index) {
    // The base class stores the text before the list is searched, so a refused word remains in
    // value() while chosen_ keeps its former integer.
    int result = StringOption::take_value(value, prefix_index);
    if (result == TAKE_REFUSED)
        return result;
    // Tests the stored text, not the argument: when an optional choice is repeated without text,
    // the word stored earlier is looked up again.
    if (this->value().empty()) {
        chosen_ = value_when_empty_;
        return result;
    }
    for (const auto &choice : choices_) {
        if (this->value() == choice.first) {
            chosen_ = choice.second;
            return result;
        }
    }
    return TAKE_REFUSED;
}

// ---- StringArrayOption

StringArrayOption::StringArrayOption(char short_letter, const char *long_name, int help_id, OptionSet &set)
    : short_letter_(short_letter), long_name_(long_name), help_id_(help_id) {
    set.add_option(this);
}

StringArrayOption::~StringArrayOption() = default;

std::string StringArrayOption::short_name() const {
    return letter_name(short_letter_, true);
}

std::string StringArrayOption::long_name() const {
    return long_name_;
}

const std::vector<std::string> &StringArrayOption::name_prefixes() const {
    return prefix_list(PREFIX_NONE);
}

int StringArrayOption::take_value(const char *value, int) {
    // The parser already turns away a required option without a value; this check covers direct
    // calls.
    if (!value)
        return TAKE_REFUSED;
    // Parsing does not empty the list, so values from a second parse are added behind those of the
    // first.
    values_.emplace_back(value);
    return TAKE_ACCEPTED;
}

// ---- OptionSet

OptionSet::~OptionSet() = default;

void OptionSet::add_option(Option *option) {
    options_.push_back(option);
}

bool OptionSet::parse_command_line(int argc, char **argv, Option *default_option) {
    if (argc == 1)
        return true;
    queue_.clear();
    plain_.clear();
    unparsed_.clear();
    for (int i = 1; i < argc; ++i)
        queue_.emplace_back(argv[i]);
    return parse_pending(default_option);
}

bool OptionSet::parse_arguments(const std::vector<std::string> &args, Option *default_option) {
    if (args.empty())
        return true;
    queue_ = args;
    plain_.clear();
    unparsed_.clear();
    return parse_pending(default_option);
}

// Works on the front of the queue until it is empty. Each round leaves its verdict in
// last_result_, and the front argument is removed only after it was accepted.
bool OptionSet::parse_pending(Option *default_option) {
    default_option_ = default_option;
    // With nothing registered and no default option the parse fails at once, even for an empty
    // queue, and the queue is left as it was.
    if (options_.empty() && !default_option_)
        return false;
    while (!queue_.empty()) {
        handle_first_argument();
        switch (last_result_) {
        case TAKE_ACCEPTED:
            // A value taken from the following argument is already gone by now, so this removes
            // just the option itself; the rest of a letter cluster, if queued, comes to the front.
            queue_.erase(queue_.begin());
            break;
        case TAKE_STOP:
            // Skips the stopping argument itself; a separate value it consumed has left the queue
            // before this.
            unparsed_.assign(queue_.begin() + 1, queue_.end());
            queue_.clear();
            return true;
        default:
            // The refused argument stays first in the queue.
            return false;
        }
    }
    return true;
}

void OptionSet::handle_first_argument() {
    // A copy, not a reference: applying the option inserts into or erases from the queue while the
    // text is still in use.
    const std::string arg = queue_.front();
    size_t dashes = leading_dashes(arg);
    if (dashes == 1 || dashes == 2) {
        apply_option(arg, dashes);
        return;
    }
    if (default_option_) {
        // The default option may refuse or stop the parse like any other, but it is not marked
        // present here.
        last_result_ = default_option_->take_value(arg.c_str(), 0);
    } else {
        plain_.push_back(arg);
        last_result_ = TAKE_ACCEPTED;
    }
}

// Takes the argument behind the front one as a value, unless it starts with one or two dashes. A
// value such as "-5" must therefore be attached: "--name=-5".
bool OptionSet::take_next_argument(std::string &value) {
    if (queue_.size() < 2 || looks_like_option(queue_[1]))
        return false;
    value = queue_[1];
    queue_.erase(queue_.begin() + 1);
    return true;
}

void OptionSet::apply_option(const std::string &arg, size_t dashes) {
    // Refusal is the starting verdict, so each early return below makes the parse fail.
    last_result_ = TAKE_REFUSED;
    const std::string text = arg.substr(dashes);

    Option *option = nullptr;
    int prefix_index = 0;
    if (dashes == 1) {
        // The first registered option with the letter wins, so registration order decides between
        // duplicates.
        for (Option *candidate : options_) {
            char letter = candidate->short_name()[0];
            if (letter && letter == text[0]) {
                option = candidate;
                break;
            }
        }
    } else {
        for (Option *candidate : options_) {
            const std::string name = candidate->long_name();
            const std::vector<std::string> &prefixes = candidate->name_prefixes();
            for (size_t i = 0; i < prefixes.size() && !option; ++i) {
                // Compares only the start of the text, since "=value" may follow. For
                // "--disable-log" and an option "log" with the enable/disable prefixes, index 0
                // fails on "enable-log" and index 1 matches, which turns the flag off.
                if (text.compare(0, prefixes[i].size() + name.size(), prefixes[i] + name) == 0) {
                    option = candidate;
                    prefix_index = static_cast<int>(i);
                }
            }
            if (option)
                break;
        }
    }
    if (!option)
        return;

    // The first "=" separates name and value, so "--site=a=b" yields "a=b".
    const size_t equals = text.find('=');
    bool have_value = false;
    std::string value;
    // Splits joined letters: for "-abc" the text is "abc", and "-bc" is queued right behind the
    // current argument to be parsed in the next round.
    auto queue_rest_as_cluster = [&] { queue_.insert(queue_.begin() + 1, "-" + text.substr(1)); };

    switch (option->value_kind()) {
    case VALUE_NONE:
        if (dashes == 1) {
            if (text.size() >= 2) {
                // A flag takes no value, so "-x=1" is refused here and "--name=1" by the long-name
                // branch below.
                if (text[1] == '=')
                    return;
                queue_rest_as_cluster();
            }
        } else if (equals != std::string::npos) {
            return;
        }
        break;
    case VALUE_OPTIONAL:
        if (dashes == 1) {
            if (text.size() == 1) {
                have_value = take_next_argument(value);
            } else if (text[1] == '=') {
                value = text.substr(2);
                have_value = true;
            } else {
                // Letters joined to an optional-value option are read as further options, not as
                // its value; "-abc" gives "a" no value.
                queue_rest_as_cluster();
            }
        } else if (equals == std::string::npos) {
            have_value = take_next_argument(value);
        } else if (equals + 1 == text.size()) {
            return;
        } else {
            value = text.substr(equals + 1);
            have_value = true;
        }
        // An empty text counts as no value, so "-r=" and a separate empty argument both pass null.
        // The long form "--name=" was already refused above.
        if (value.empty())
            have_value = false;
        break;
    default:
        if (dashes == 1) {
            if (text.size() == 1) {
                if (!take_next_argument(value))
                    return;
            } else if (text[1] == '=' && text.size() > 2) {
                value = text.substr(2);
            } else {
                // A required value cannot be glued to its letter: "-Rdir" and "-R=" are refused,
                // while "-R dir" and "-R=dir" work.
                return;
            }
        } else if (equals == std::string::npos) {
            if (!take_next_argument(value))
                return;
        } else if (equals + 1 == text.size()) {
            return;
        } else {
            value = text.substr(equals + 1);
        }
        // Unlike the optional kind, an empty separate argument is kept and handed over as an empty
        // text.
        have_value = true;
        break;
    }

    // Marked before the value is judged, so an option that refuses its value still reads as
    // present; the early returns above leave the mark untouched.
    option->set_present(true);
    last_result_ = option->take_value(have_value ? value.c_str() : nullptr, prefix_index);
}

void OptionSet::print_help(std::ostream &out, const HelpTextLoader &loader) {
    // Sorts the registry itself, which also changes the order in which later parses search for a
    // match.
    std::sort(options_.begin(), options_.end(),
              [](const Option *a, const Option *b) { return a->long_name() < b->long_name(); });
    for (const Option *option : options_) {
        char letter = option->short_name()[0];
        if (letter)
            out << " -" << letter;
        else
            out << "   ";
        // Shows the form with prefix index 0, so an enable/disable flag is listed as "enable-"
        // plus its name.
        const std::string name = option->name_prefixes()[0] + option->long_name();
        out << " --" << name;
        // A name too long for its column still gets one blank before its text.
        const size_t used = 6 + name.size();
        // The 6 is three characters for the letter part and three for " --". A four-letter name
        // uses 10 columns and gets 25 blanks.
        out << std::string(used < HELP_COLUMN ? HELP_COLUMN - used : 1, ' ');

        std::string text = loader(option->help_string_id());
        while (text.size() > HELP_WIDTH) {
            // Searching back from index 44 keeps a broken line to at most 44 bytes, while a
            // remainder of exactly 45 is printed whole. A stretch without a blank ends the
            // wrapping, and the rest goes out on one line.
            size_t blank = text.rfind(' ', HELP_WIDTH - 1);
            if (blank == std::string::npos)
                break;
            out << text.substr(0, blank) << '\n' << std::string(HELP_COLUMN, ' ');
            // Drops the blank along with the printed part, so the text shrinks on each pass and
            // the loop ends.
            text.erase(0, blank + 1);
        }
        out << text << '\n';
    }
}

// Drops the pointers only; the option objects keep their values and present marks, and must be
// added again to be parsed.
void OptionSet::reset() {
    options_.clear();
    queue_.clear();
    plain_.clear();
    unparsed_.clear();
    default_option_ = nullptr;
    last_result_ = TAKE_ACCEPTED;
}

// ---- GetOption

GetOption &GetOption::singleton() {
    // Built on first use: option objects in other units register during static initialisation,
    // whose order between units is not defined.
    static GetOption instance;
    return instance;
}

GetOption::~GetOption() = default;
