// What the floor programs share: the registry file found the way the program
// finds it, read and written whole with the plain Win32 calls.
#pragma once

#include <string>

namespace floors {

// %APPDATA%\Norvex\credentials_registry.json, through the known-folder lookup;
// empty when the lookup fails.
std::wstring registry_path();

// The whole file; false when it cannot be read.
bool read_whole(const std::wstring& path, std::string& bytes);

// Writes `bytes` to a new file beside `path`, flushes it and puts it in place.
bool replace_flushed(const std::wstring& path, const std::string& bytes);

std::wstring widen(const std::string& utf8);

}  // namespace floors
