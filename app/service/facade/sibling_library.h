#pragma once
// Opens a shared library that is installed beside the running program.

namespace facade {

// Tries the program's own folder by full path, then the bare name: a
// bare-name dlopen relies on the caller's run path, which interposed dlopen
// implementations (sanitizers) do not see. Null when neither opens.
void* openSiblingLibrary(const char* fileName);

}  // namespace facade
