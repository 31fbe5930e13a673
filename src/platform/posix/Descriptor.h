// A host file descriptor and whether this object closes it: the files the program opens are owned,
// the standard handles and the starting directory named by AT_FDCWD are only borrowed.
#pragma once

namespace sift::platform::posix {

class Descriptor {
public:
    Descriptor() = default;
    [[nodiscard]] static Descriptor Owned(int fd) { return Descriptor(fd, true); }
    [[nodiscard]] static Descriptor Borrowed(int fd) { return Descriptor(fd, false); }
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_), owned_(other.owned_) { other.Forget(); }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            owned_ = other.owned_;
            other.Forget();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int Get() const { return fd_; }
    [[nodiscard]] bool Open() const { return fd_ >= 0; }
    [[nodiscard]] bool Owns() const { return owned_ && fd_ >= 0; }

    // Closes an owned descriptor and gives back errno of close(2), 0 when it succeeded; a borrowed
    // one is only let go. Either way the object is empty afterwards: Linux has released the
    // descriptor even when close reports a failure, so it is never closed twice.
    [[nodiscard]] int Close();
    // Closes what is held when a failure of close is of no use to anyone.
    void Reset();

private:
    Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
    void Forget() {
        fd_ = -1;
        owned_ = false;
    }

    int fd_ = -1;
    bool owned_ = false;
};

}  // namespace sift::platform::posix
