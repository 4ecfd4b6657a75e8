#include "platform/Utf16.h"

#if defined(_WIN32)

#include <windows.h>

#include <climits>

namespace platform {

namespace {

std::wstring decode(UINT codePage, DWORD flags, const std::string& text)
{
    const int length = static_cast<int>(text.size());
    const int wide = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (wide <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(wide), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), length, &out[0], wide) != wide)
        return std::wstring();
    return out;
}

}  // namespace

std::wstring utf8ToWide(const std::string& text)
{
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return std::wstring();
    std::wstring wide = decode(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    if (wide.empty())
        wide = decode(CP_ACP, 0, text);
    return wide;
}

}  // namespace platform

#endif
