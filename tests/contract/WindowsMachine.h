// The Windows machine as the contract meets it, under Wine in CI: drive C: is a temporary directory
// of real files, standard input an anonymous pipe (a stream) and standard error the NUL device (a
// character device), put in place before the machine takes its standard handles.
#pragma once

#include <windows.h>
#undef CreateFile
#undef GetCurrentDirectory

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "contract/TraitSupport.h"
#include "platform/windows/WinPlatform.h"

namespace sift::platform::contract {

class WindowsMachine : public HostDirectoryFiles<WindowsMachine> {
public:
    WindowsMachine() = default;
    WindowsMachine(const WindowsMachine&) = delete;
    WindowsMachine& operator=(const WindowsMachine&) = delete;

    [[nodiscard]] Platform& Door() { return machine_; }

    [[nodiscard]] bool PutReadOnlyFile(std::string_view name, std::string_view bytes) {
        PutFile(name, bytes);
        return SetFileAttributesW(HostName(name).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
    }
    void PutDirectory(std::string_view name) { std::filesystem::create_directory(HostName(name)); }

    [[nodiscard]] bool LimitRoom(std::int64_t /*bytes*/) { return false; }

    [[nodiscard]] DosHandle CharacterDevice() { return 2; }

    [[nodiscard]] Stream OpenStream(std::string_view feed) {
        DWORD written = 0;
        if (WriteFile(handles_.pipeWrite, feed.data(), static_cast<DWORD>(feed.size()), &written, nullptr) == 0 ||
            written != feed.size()) {
            throw std::runtime_error("feed the pipe");
        }
        return {0, true};
    }

private:
    friend class HostDirectoryFiles<WindowsMachine>;

    [[nodiscard]] std::filesystem::path HostName(std::string_view name) const {
        return root_.path / std::filesystem::path(std::string(name));
    }

    // A directory of its own, removed with everything in it; read-only files are made writable first.
    struct Root {
        Root() {
            static int counter = 0;
            path = std::filesystem::temp_directory_path() /
                   ("sift_contract_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter));
            std::filesystem::create_directories(path);
        }
        ~Root() {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
                SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
            }
            std::filesystem::remove_all(path, ignored);
        }
        Root(const Root&) = delete;
        Root& operator=(const Root&) = delete;
        std::filesystem::path path;
    };

    // Standard input and standard error for the machine's life; the ones found are put back.
    struct StandardHandles {
        StandardHandles() : input(GetStdHandle(STD_INPUT_HANDLE)), error(GetStdHandle(STD_ERROR_HANDLE)) {
            if (CreatePipe(&pipeRead, &pipeWrite, nullptr, 0) == 0) throw std::runtime_error("CreatePipe");
            nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
            SetStdHandle(STD_INPUT_HANDLE, pipeRead);
            SetStdHandle(STD_ERROR_HANDLE, nul);
        }
        ~StandardHandles() {
            SetStdHandle(STD_INPUT_HANDLE, input);
            SetStdHandle(STD_ERROR_HANDLE, error);
            CloseHandle(pipeRead);
            CloseHandle(pipeWrite);
            CloseHandle(nul);
        }
        StandardHandles(const StandardHandles&) = delete;
        StandardHandles& operator=(const StandardHandles&) = delete;
        HANDLE input;
        HANDLE error;
        HANDLE pipeRead = nullptr;
        HANDLE pipeWrite = nullptr;
        HANDLE nul = INVALID_HANDLE_VALUE;
    };

    Root root_;
    StandardHandles handles_;
    windows::WinPlatform machine_{windows::WinOptions{root_.path.wstring()}};
};

}  // namespace sift::platform::contract
