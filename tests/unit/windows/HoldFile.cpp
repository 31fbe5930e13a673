// A second Windows process for the end-to-end tests: holds a file open for writing, denying every
// other open, until a file named "release" appears beside it (at most a minute).
//   hold_file.exe FILE
// Writes "held" to standard output once the file is held, "done" when it lets go.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    HANDLE held = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    for (int waited = 0; waited < 60000 && GetFileAttributesW(L"release") == INVALID_FILE_ATTRIBUTES; waited += 20) {
        Sleep(20);
    }
    CloseHandle(held);
    std::fputs("done\n", stdout);
    std::fflush(stdout);
    return 0;
}
