// The rules of the DOS file services that every machine keeps alike, on the simulated machine:
// the seek of a handle that cannot be positioned, the device information word, and the handles
// the critical-error handler closes or meets while it runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/sim/SimPlatform.h"
#include "support/SimRun.h"

namespace sift {
namespace {

using platform::DosHandle;
using platform::DosResult;
using platform::OpenAccess;
using platform::SeekOrigin;
namespace deviceInfo = platform::deviceInfo;
namespace dosError = platform::dosError;
namespace sim = platform::sim;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

DosHandle Open(sim::SimPlatform& machine, std::string_view path) {
    const DosResult opened = machine.OpenFile(Bytes(path), OpenAccess::readOnly);
    EXPECT_TRUE(opened.Ok()) << path;
    return static_cast<DosHandle>(opened.value);
}

struct StreamCase {
    const char* name;
    sim::StdStream stream;
    std::uint16_t info;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class StandardOutput : public testing::TestWithParam<StreamCase> {};

// Standard output is a stream whatever it stands for: a seek moves nothing and tells how many
// bytes have passed through it. Its device information word is the one the real machines give.
TEST_P(StandardOutput, SeeksTellTheBytesPassedAndTheWordIsTheHosts) {
    const StreamCase& c = GetParam();
    sim::SimConfig config;
    config.stdoutIs = c.stream;
    auto machine = test::NewMachine(config);
    EXPECT_EQ(machine->GetDeviceInformation(1).value, c.info);
    EXPECT_EQ(machine->SeekFile(1, SeekOrigin::current, 0).value, 0);
    ASSERT_EQ(machine->WriteFile(1, Bytes("hello")).value, 5);
    ASSERT_EQ(machine->WriteFile(1, Bytes("!!")).value, 2);
    for (const SeekOrigin origin : {SeekOrigin::start, SeekOrigin::current, SeekOrigin::end}) {
        const DosResult moved = machine->SeekFile(1, origin, 100);
        EXPECT_TRUE(moved.Ok());
        EXPECT_EQ(moved.value, 7) << static_cast<int>(origin);
    }
    ASSERT_TRUE(machine->WriteFile(1, {}).Ok()) << "a stream is not cut";
    EXPECT_EQ(machine->SeekFile(1, SeekOrigin::start, 0).value, 7);
    if (c.stream == sim::StdStream::file) {
        EXPECT_EQ(machine->Stdout(), "hello!!");
    }
}

INSTANTIATE_TEST_SUITE_P(FileRules, StandardOutput,
                         testing::Values(StreamCase{"console", sim::StdStream::console,
                                                    deviceInfo::kCharacterDevice | deviceInfo::kConsoleInput |
                                                        deviceInfo::kConsoleOutput},
                                         StreamCase{"null", sim::StdStream::nullDevice,
                                                    deviceInfo::kCharacterDevice | deviceInfo::kNullDevice},
                                         StreamCase{"printer", sim::StdStream::printer, deviceInfo::kCharacterDevice},
                                         StreamCase{"file", sim::StdStream::file, platform::kDriveC}),
                         [](const testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

// A disk file's word holds its drive; only a character device takes a raw mode.
TEST(FileRules, DeviceInformationOfFilesAndDevices) {
    sim::SimConfig config;
    config.drives = {platform::kDriveC, 3};
    config.stdoutIs = sim::StdStream::console;
    auto machine = test::NewMachine(config);
    machine->PutFile("C:\\A", "a");
    machine->PutFile("D:\\B", "b");
    const DosHandle onC = Open(*machine, "C:\\A");
    const DosHandle onD = Open(*machine, "D:\\B");
    EXPECT_EQ(machine->GetDeviceInformation(onC).value, 2);
    EXPECT_EQ(machine->GetDeviceInformation(onD).value, 3);
    EXPECT_EQ(machine->SetDeviceInformation(onC, deviceInfo::kRawMode).error, dosError::kInvalidFunction);
    EXPECT_EQ(machine->GetExtendedError(), dosError::kInvalidFunction);
    EXPECT_EQ(machine->GetDeviceInformation(onC).value, 2) << "unchanged";

    ASSERT_TRUE(machine->SetDeviceInformation(1, 0x00FF).Ok());
    EXPECT_EQ(machine->GetDeviceInformation(1).value, deviceInfo::kCharacterDevice | deviceInfo::kConsoleInput |
                                                          deviceInfo::kConsoleOutput | deviceInfo::kRawMode)
        << "raw mode is the one bit taken";
    EXPECT_EQ(machine->GetDeviceInformation(99).error, dosError::kInvalidHandle);
    EXPECT_EQ(machine->SetDeviceInformation(99, 0).error, dosError::kInvalidHandle);
}

// A machine with files A (open) and B, whose critical-error handler closes `closing` (when set)
// and opens B, as an exit sequence run from the handler might, then fails the call.
class FileRulesInTheHandler : public testing::Test, private platform::CriticalErrorHandler {
protected:
    FileRulesInTheHandler() {
        machine->PutFile("C:\\A", "abc");
        machine->PutFile("C:\\B", "b");
        a = Open(*machine, "C:\\A");
    }

    // Runs `call` with the handler in place and a critical error aimed at the first call of `kind`;
    // the handle B got in the handler, which must not be A's.
    template <typename Call>
    DosHandle ReopenedDuring(sim::CallKind kind, Call&& call) {
        sim::Fault fault{1, sim::FaultEffect::criticalError};
        fault.critical = platform::criticalError::kReadFault;
        fault.onlyKind = kind;
        machine->InjectFault(fault);
        static_cast<void>(machine->SetCriticalErrorHandler(this));
        EXPECT_EQ(call().error, dosError::kGeneralFailure);
        static_cast<void>(machine->SetCriticalErrorHandler(nullptr));
        EXPECT_TRUE(reopened.Ok());
        EXPECT_NE(reopened.value, a);
        return static_cast<DosHandle>(reopened.value);
    }

    std::unique_ptr<sim::SimPlatform> machine = test::NewMachine();
    DosHandle a = 0;
    DosHandle closing = 0;

private:
    platform::CriticalErrorAction OnCriticalError(const platform::CriticalErrorInfo& /*info*/) override {
        if (closing != 0) static_cast<void>(machine->CloseFile(closing));
        reopened = machine->OpenFile(Bytes("C:\\B"), OpenAccess::readOnly);
        return platform::CriticalErrorAction::fail;
    }
    DosResult reopened;
};

// A handle closed while the handler runs is not given out again until the call that met the
// critical error is over: that call may still be waiting on it.
TEST_F(FileRulesInTheHandler, AHandleClosedInItIsNotGivenOutInIt) {
    closing = a;
    std::uint8_t buffer[4];
    const DosHandle b = ReopenedDuring(sim::CallKind::readFile, [&] { return machine->ReadFile(a, buffer); });
    EXPECT_EQ(machine->OpenFileHandles(), 1u) << "the handle closed in the handler is closed";
    EXPECT_TRUE(machine->CloseFile(b).Ok());
    EXPECT_EQ(Open(*machine, "C:\\A"), a) << "free again once the call is over";
}

// So is the handle whose own close meets the critical error: it is free from the start of the
// close, but not given out before the close is over.
TEST_F(FileRulesInTheHandler, AHandleBeingClosedIsNotGivenOutInIt) {
    const DosHandle b = ReopenedDuring(sim::CallKind::closeFile, [&] { return machine->CloseFile(a); });
    EXPECT_EQ(machine->CloseFile(a).error, dosError::kInvalidHandle) << "closed once, for good";
    EXPECT_TRUE(machine->CloseFile(b).Ok());
    EXPECT_EQ(Open(*machine, "C:\\A"), a);
}

// Without a free handle an open fails with error 4, and a create makes no file.
TEST(FileRules, NoFreeHandleTouchesNoFile) {
    sim::SimConfig config;
    config.maxHandles = 6;  // one file
    auto machine = test::NewMachine(config);
    machine->PutFile("C:\\A", "abc");
    const DosHandle h = Open(*machine, "C:\\A");
    EXPECT_EQ(machine->OpenFile(Bytes("C:\\A"), OpenAccess::readOnly).error, dosError::kTooManyOpenFiles);
    EXPECT_EQ(machine->OpenFile(Bytes("C:\\NONE"), OpenAccess::readOnly).error, dosError::kFileNotFound)
        << "the file's own failure comes first";
    EXPECT_EQ(machine->CreateFile(Bytes("C:\\NEW"), 0).error, dosError::kTooManyOpenFiles);
    EXPECT_EQ(machine->GetExtendedError(), dosError::kTooManyOpenFiles);
    EXPECT_FALSE(machine->FileText("C:\\NEW").has_value());
    EXPECT_TRUE(machine->CloseFile(h).Ok());
    EXPECT_TRUE(machine->CreateFile(Bytes("C:\\NEW"), 0).Ok());
}

}  // namespace
}  // namespace sift
