// The program's exception: a message and an application error number, thrown and caught by
// pointer (throw new Exception(...); catch (Exception *e)).
#pragma once

#include <exception>
#include <string>

enum {
    APPERR_CORRUPT_PACKAGE = 1, // size or digest mismatch of an archive
    APPERR_IO_ERROR = 2,        // a file or URL cannot be opened or read
};

class Exception : public std::exception {
public:
    // `where` is a source-location text ("123 file.cpp", see TOSTRING below); it is not stored.
    // A null message throws std::logic_error (from std::string).
    Exception(const char *where, const char *message, int app_errno);
    Exception(const char *where, const std::string &message, int app_errno);
    ~Exception() noexcept override;
    const char *what() const noexcept override;
    int app_errno() const noexcept { return app_errno_; }

private:
    std::string message_;
    int app_errno_;
};

#define KVX_STRINGIFY_(x) #x
#define KVX_STRINGIFY(x) KVX_STRINGIFY_(x)
// The location argument of Exception: the line number, a blank and the source file's path.
#define TOSTRING_LOCATION KVX_STRINGIFY(__LINE__) " " __FILE__
