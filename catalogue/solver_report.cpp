// The problem report of a solve: every problem with its rule and its solutions in libsolv's
// words, the fictitious "base" package named as the Base packages it stands for, and the
// architecture suffix ".any" taken off the versions libsolv names.
#include "catalogue/solver.h"

#include "catalogue/package_db.h"

extern "C" {
#include <solv/pool.h>
#include <solv/poolid.h>
#include <solv/problems.h>
#include <solv/rules.h>
#include <solv/solver.h>
}

#include <cctype>
#include <cstring>

namespace {

const char ANY_SUFFIX[] = ".any";
constexpr size_t ANY_LENGTH = sizeof ANY_SUFFIX - 1;

// Characters that may continue a package name or version after ".any".
bool continues_name(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("+-._~", c) != nullptr;
}

// Characters that end a word of libsolv's texts before a name starts.
bool ends_word(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || std::strchr(",()[]'\"", c) != nullptr;
}

// True when `text` is "name-version" of a solvable of architecture "any".
bool names_any_solvable(Pool *pool, const std::string &text) {
    if (!pool->whatprovides)
        return false;
    Id any = pool_str2id(pool, "any", 0);
    if (!any)
        return false;
    for (size_t dash = text.find('-'); dash != std::string::npos; dash = text.find('-', dash + 1)) {
        Id name = pool_strn2id(pool, text.data(), static_cast<unsigned>(dash), 0);
        Id evr = pool_str2id(pool, text.c_str() + dash + 1, 0);
        if (!name || !evr)
            continue;
        Id p, pp;
        FOR_PROVIDES(p, pp, name) {
            Solvable *s = pool->solvables + p;
            if (s->name == name && s->evr == evr && s->arch == any)
                return true;
        }
    }
    return false;
}

// Takes ".any" off every solvable libsolv names in the text ("foo-1.0-1.any" becomes
// "foo-1.0-1"); a ".any" that is part of a package name or of a dependency stays.
std::string strip_any_suffix(Pool *pool, const std::string &text) {
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find(ANY_SUFFIX); at != std::string::npos; at = text.find(ANY_SUFFIX, at + 1)) {
        size_t end = at + ANY_LENGTH;
        if (end < text.size() && continues_name(text[end]))
            continue;
        size_t start = at;
        while (start > 0 && !ends_word(text[start - 1]))
            --start;
        if (start == at || !names_any_solvable(pool, text.substr(start, at - start)))
            continue;
        out.append(text, copied, at - copied);
        copied = end;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

} // namespace

std::string SolveResult::problem_report() const {
    if (!solver_ || problems_ == 0)
        return "";
    Solver *solver = solver_.get();
    Pool *pool = pool_.pool();
    const Id base = PackageDatabase().base_version.id();
    std::string report;
    const int count = problems_;
    for (int problem = 1; problem <= count; ++problem) {
        report += "Problem " + std::to_string(problem) + "/" + std::to_string(count) + "\n";
        Id rule = solver_findproblemrule(solver, problem);
        Id source = 0, target = 0, dep = 0;
        SolverRuleinfo type = solver_ruleinfo(solver, rule, &source, &target, &dep);
        // Only package rules have a solvable as their source; a job rule's source is the job's
        // position, which may equal the id of "base".
        if (base && source == base && (type & SOLVER_RULE_TYPEMASK) == SOLVER_RULE_PKG)
            report += std::string("package ") + pool_dep2str(pool, dep) +
                      " is a Base package and is therefore required";
        else
            report += solver_problemruleinfo2str(solver, type, source, target, dep);
        report += "\n";
        const int solutions = static_cast<int>(solver_solution_count(solver, problem));
        for (int solution = 1; solution <= solutions; ++solution) {
            report += "Solution " + std::to_string(solution) + "/" + std::to_string(solutions);
            if (solution == solutions)
                report += " (default)";
            report += "\n";
            Id element = 0, p = 0, rp = 0;
            while ((element = solver_next_solutionelement(solver, problem, solution, element, &p, &rp)) !=
                   0) {
                report += "  - ";
                if (base && p > 0 && p == base)
                    report += "allow deinstallation of Base packages";
                else
                    report += solver_solutionelement2str(solver, p, rp);
                report += "\n";
            }
        }
    }
    return strip_any_suffix(pool, report);
}
