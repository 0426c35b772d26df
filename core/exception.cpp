// The program's exception type.
#include "core/exception.h"

// std::string's constructor throws std::logic_error for a null message, which is the intended
// report of that programming error.
Exception::Exception(const char *where, const char *message, int app_errno)
    : message_(message), app_errno_(app_errno) {}

Exception::Exception(const char *where, const std::string &message, int app_errno)
    : message_(message), app_errno_(app_errno) {}

Exception::~Exception() noexcept = default;

const char *Exception::what() const noexcept {
    return message_.c_str();
}
