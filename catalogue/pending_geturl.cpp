// TODO(issue13): removed when net/geturl.cpp is on main. Until then no URL can be read.
#include "core/feedback.h"
#include "core/log.h"
#include "streams/io_stream_memory.h"

#include <string>

io_stream_memory *get_url_to_membuf(const std::string &url, Feedback &) {
    Log(LOG_SUMMARY) << "cannot fetch " << url << ": no URL reading in this build" << endLog;
    return nullptr;
}
