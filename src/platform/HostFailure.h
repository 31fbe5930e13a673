// What a failing host call is in DOS terms, as each machine's one table of its host's error codes
// gives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Dos.h"

namespace sift::platform {

enum class FailureKind : std::uint8_t {
    dosError,    // the call fails with `error`, extended error `extended`
    shortWrite,  // the call succeeds with fewer bytes than asked: the disk is full
    critical,    // interrupt 24h is raised with `critical`; failing, the call gives error 31
};

struct HostFailure {
    FailureKind kind = FailureKind::dosError;
    std::uint16_t error = dosError::kAccessDenied;
    std::uint16_t extended = dosError::kAccessDenied;
    std::uint8_t critical = 0;
};

// Another open of the file in this process, or one that another process's open or lock refuses.
inline constexpr HostFailure kSharingViolation{FailureKind::dosError, dosError::kAccessDenied,
                                               extendedError::kSharingViolation, 0};

// The entries of a machine's translation table.
namespace failure {

// DOS error `error`, with its own number as the extended error unless another is given.
constexpr HostFailure Dos(std::uint16_t error, std::uint16_t extended = 0) {
    return {FailureKind::dosError, error, extended == 0 ? error : extended, 0};
}

constexpr HostFailure Critical(std::uint8_t code) {
    return {FailureKind::critical, dosError::kGeneralFailure, ExtendedErrorOfCritical(code), code};
}

inline constexpr HostFailure kShort{FailureKind::shortWrite, 0, 0, 0};

}  // namespace failure

// One row of a machine's table: a host error code and what it is on each kind of call, in the
// order of the machine's enumeration of calls.
template <typename Code, std::size_t Calls>
struct FailureRow {
    Code error;
    HostFailure on[Calls];
};

// What `error` is on a call of kind `call` by `table`; anything the table does not hold is a
// refusal.
template <typename Code, std::size_t Calls, std::size_t Rows, typename Call>
[[nodiscard]] constexpr HostFailure TranslateByTable(const FailureRow<Code, Calls> (&table)[Rows], Code error,
                                                     Call call) {
    for (const FailureRow<Code, Calls>& row : table) {
        if (row.error == error) return row.on[static_cast<std::size_t>(call)];
    }
    return failure::Dos(dosError::kAccessDenied);
}

}  // namespace sift::platform
