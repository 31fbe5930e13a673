// Standard output to a file and standard input from NUL for the life of the object, as a run
// started with both redirected has them; the handles found are put back at the end.
#pragma once

#include <windows.h>

#include <filesystem>

class RedirectedStandardHandles {
public:
    explicit RedirectedStandardHandles(const std::filesystem::path& output)
        : output_(GetStdHandle(STD_OUTPUT_HANDLE)), input_(GetStdHandle(STD_INPUT_HANDLE)) {
        file_ = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        nul_ =
            CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        SetStdHandle(STD_OUTPUT_HANDLE, file_);
        SetStdHandle(STD_INPUT_HANDLE, nul_);
    }
    ~RedirectedStandardHandles() {
        SetStdHandle(STD_OUTPUT_HANDLE, output_);
        SetStdHandle(STD_INPUT_HANDLE, input_);
        CloseHandle(file_);
        CloseHandle(nul_);
    }
    RedirectedStandardHandles(const RedirectedStandardHandles&) = delete;
    RedirectedStandardHandles& operator=(const RedirectedStandardHandles&) = delete;

private:
    HANDLE output_;
    HANDLE input_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE nul_ = INVALID_HANDLE_VALUE;
};
