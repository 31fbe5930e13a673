// The number of the run error an operation raises, or 0 when it returns.
#pragma once

#include <cstdint>

#include "runtime/RunError.h"

namespace sift::test {

std::uint8_t RaisedBy(auto&& operation) {
    try {
        operation();
    } catch (const RunError& e) {
        return e.number;
    }
    return 0;
}

}  // namespace sift::test
