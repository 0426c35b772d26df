// The fatal report of an exception that escaped a thread body.
#include "core/catch_all.h"

#include "core/msgbox.h"
#include "resource.h"

#include <typeinfo>

std::string exception_type_name(const std::exception &e) {
    // Through the reference typeid finds the object's dynamic type, so a derived exception reports
    // its own name.
    const char *name = typeid(e).name();
    if (*name == '*')
        ++name;
    return name;
}

void fatal_uncaught(const char *thread, const std::exception *e, HWND owner) {
    // This call does not return, so a null `e` never reaches the dereference below.
    if (!e)
        fatal_uncaught_unknown(thread, owner);
    std::string type = exception_type_name(*e);
    // Exception also carries an errno, which only its own message string takes.
    if (const Exception *ex = dynamic_cast<const Exception *>(e))
        fatal(owner, IDS_FATAL_EXCEPTION, thread, type.c_str(), ex->what(), ex->app_errno());
    fatal(owner, IDS_FATAL_STD_EXCEPTION, thread, type.c_str(), e->what());
}

void fatal_uncaught_unknown(const char *thread, HWND owner) {
    fatal(owner, IDS_FATAL_STD_EXCEPTION, thread, "unknown", "an exception that is not a std::exception");
}
