#pragma once
// Host, user and local date and time of a run, asked from the system afresh on
// every call.
#include <string>

namespace qdcore::utility {

// The host name; throws when the system cannot tell it.
std::string hostname();

// The login name (getlogin_r); without one, the first of LOGNAME, USER and
// the account name of the effective user id that is not empty and shorter
// than 255 characters; "UNKNOWN_USER" when there is none.
std::string user();

// The local date and time as "%c" writes it in the classic locale,
// for example "Sun Dec 14 19:43:00 2025".
std::string dateTime();

}  // namespace qdcore::utility
