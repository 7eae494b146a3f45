// The shell's operating-system layer: one implementation file per system (platform_posix.cpp).
#pragma once

#include <memory>
#include <string>

#include "toolapp.h"

namespace tv::platform {

// Folder of the running executable, with a final '/'; "./" if it can't be found.
std::string ExecutableFolder();

// The entry of `folder` whose name equals `name` ignoring case (an exact match wins); folder + name
// when there is none. folder ends with '/'.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// Whether path is a regular file that can be read or written.
bool IsUsableFile(const std::string& path);

// Shared libraries. LoadLibrary returns null and fills error on failure.
void* LoadLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void FreeLibrary(void* library);

// Network start-up: 0 when sockets can be used, else the system's error number.
int StartSockets();

// Process launcher: text files open with $VISUAL, then $EDITOR, then xdg-open.
std::unique_ptr<Launcher> MakeDefaultLauncher();

}  // namespace tv::platform
