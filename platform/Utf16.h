// Text for the wide-character (UTF-16) functions of Windows. Internal strings
// are UTF-8; they become UTF-16 only at the system call.
#pragma once

#if defined(_WIN32)

#include <string>

namespace platform {

// UTF-16 form of text that is UTF-8 or, failing that, in the system ANSI code
// page (environment values, for instance, come back in the ANSI code page).
// The whole text is decoded strictly as UTF-8 first, so valid UTF-8 is never
// taken for ANSI; empty text, or text neither decoding accepts, gives "".
std::wstring utf8ToWide(const std::string& text);

}  // namespace platform

#endif
