// The whole program run once per platform call, with that call failing in each way it can fail.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lifecycle/MessageTable.h"
#include "runtime/RunError.h"
#include "support/SimRun.h"
#include "textfile/CriticalErrorHandler.h"

namespace sift {
namespace {

using platform::sim::CallKind;
using platform::sim::Fault;
using platform::sim::FaultEffect;
using platform::sim::SimCall;
using platform::sim::SimConfig;
using platform::sim::StdStream;
namespace dosError = platform::dosError;
namespace extended = platform::extendedError;

// Four lines and a closing 0x1A, the DOS end-of-text mark. The second line is the one the run
// drops, and the 700-byte line makes the output longer than the largest short write tried here: 13
// + 702 + 6 = 721 bytes are expected.
const std::string kInput = "1:2/3,first\r\n2,Voxle_BBS\r\n" + std::string(700, 'w') + "\r\nlast\r\n\x1A";
// Starts with a different byte from the correct output, so an untouched old file can't be mistaken
// for a partly written new one in the prefix checks.
const std::string kOldOutput = "an older nodelist.out that is longer than the new one will be......";

// The input without its second line and without the 0x1A mark. It must be changed together with
// kInput, as both are written out by hand.
std::string CorrectOutput() { return "1:2/3,first\r\n" + std::string(700, 'w') + "\r\nlast\r\n"; }

// What a file call is, found from the calls of a clean run.
enum class Role : std::uint8_t {
    // Calls of a kind that Roles does not name. The sweeps skip them, so no fault is aimed at
    // them.
    none,
    currentDirectory,
    openInput,
    openOutputFirst,
    create,
    // A close that comes directly after a create. It is kept apart from the other closes because
    // the sweep of the exit does not count it among the steps that close a channel.
    closeCreated,
    openOutputSecond,
    read,
    writeOutput,
    writeStdout,
    seek,
    close,
    deviceInformation,
};

// Gives one role per call, at the same index, so roles[i] belongs to the call numbered i + 1. The
// roles depend on the order of the calls, so the list must be a whole run from its first call.
std::vector<Role> Roles(const std::vector<SimCall>& calls) {
    std::vector<Role> roles(calls.size(), Role::none);
    bool created = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const SimCall& c = calls[i];
        // Any path but the output's counts as the input when a file is opened. A third file opened
        // by the program would be taken for the input here.
        const bool output = c.path == std::string(test::kOutputPath);
        switch (c.kind) {
            case CallKind::getCurrentDirectory: roles[i] = Role::currentDirectory; break;
            case CallKind::openFile:
                // The two opens of the output are told apart by whether a create came before them.
                // The difference matters in ExpectedError, where a missing file is normal at the
                // first open and an error at the second.
                roles[i] = !output ? Role::openInput : created ? Role::openOutputSecond : Role::openOutputFirst;
                break;
            case CallKind::createFile:
                roles[i] = Role::create;
                created = true;
                break;
            case CallKind::closeFile:
                // Only the neighbouring call is looked at, not the handle. The test of i keeps
                // calls[i - 1] inside the list when a close is the first call.
                roles[i] = (i > 0 && calls[i - 1].kind == CallKind::createFile) ? Role::closeCreated : Role::close;
                break;
            case CallKind::readFile: roles[i] = Role::read; break;
            // Handle 1 is standard output in DOS; a write to any other handle is taken as a write
            // of the output file.
            case CallKind::writeFile: roles[i] = c.handle == 1 ? Role::writeStdout : Role::writeOutput; break;
            case CallKind::seekFile: roles[i] = Role::seek; break;
            case CallKind::getDeviceInformation: roles[i] = Role::deviceInformation; break;
            default: break;
        }
    }
    return roles;
}

// The fault is a template: its call number is 0 until the caller sets atCall for the call it aims
// at.
struct Failure {
    std::string name;
    Fault fault;
};

// Gives 7 DOS errors and 9 critical codes on disk and on device, 25 failures in all, and 3 short
// writes more for writeFile, which makes 28.
std::vector<Failure> FailuresOf(CallKind kind) {
    std::vector<Failure> failures;
    // The second number is the extended error. 0 means that there is no separate one, and
    // ExpectedError then uses the DOS error in its place.
    for (const auto& [error, ext] : std::vector<std::pair<std::uint16_t, std::uint16_t>>{
             {dosError::kFileNotFound, 0},
             {dosError::kPathNotFound, 0},
             {dosError::kTooManyOpenFiles, 0},
             {dosError::kAccessDenied, 0},
             {dosError::kAccessDenied, extended::kSharingViolation},
             {dosError::kAccessDenied, extended::kLockViolation},
             {dosError::kAccessDenied, extended::kCannotMakeDirectoryEntry}}) {
        failures.push_back({"DOS error " + std::to_string(error) + "/" + std::to_string(ext),
                            Fault{0, FaultEffect::dosError, error, ext}});
    }
    // 13 and 14, the sharing and lock violations, are extended errors 32 and 33 while the handler runs.
    for (const std::uint8_t code : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{7}, std::uint8_t{9},
                                    std::uint8_t{10}, std::uint8_t{11}, std::uint8_t{13}, std::uint8_t{14}}) {
        // Each code is tried both ways because the same code can end in a different run error:
        // code 2 gives 71 on a disk and 24 on a device.
        for (const bool disk : {true, false}) {
            failures.push_back({"critical " + std::to_string(code) + (disk ? " on disk" : " on device"),
                                Fault{0, FaultEffect::criticalError, 0, 0, code, disk}});
        }
    }
    if (kind == CallKind::writeFile) {
        // Whether such a fault really shortens a write depends on how much the call asks for. With
        // 511 accepted, a write of 512 bytes is cut and one of 200 is not, so the callers of
        // ExpectedError decide.
        for (const std::int64_t accepted : {0, 1, 511}) {
            failures.push_back({"short write of " + std::to_string(accepted),
                                Fault{0, FaultEffect::shortWrite, 0, 0, 0, true, accepted}});
        }
    }
    return failures;
}

using platform::IsSharingOrLockFailure;

// The error each failure must end the run with; 0 for a run that ends normally.
int ExpectedError(Role role, const Fault& f) {
    // A sharing violation arrives as access denied with a second number, so the second number has
    // to win. Without one, the DOS error stands for itself and a plain refusal stays a plain
    // refusal.
    const std::uint16_t ext = f.extended == 0 ? f.dosError : f.extended;
    // Tested before the role, because a critical error ends the run with the same code whichever
    // call it strikes, even a write to standard output whose DOS errors are ignored. The attribute
    // word is 0x8000 for a device and 0 for a disk.
    if (f.effect == FaultEffect::criticalError) {
        return CriticalErrorToRunError(
            {f.critical, f.criticalOnDisk, static_cast<std::uint16_t>(f.criticalOnDisk ? 0 : 0x8000)},
            IsSharingOrLockFailure(platform::ExtendedErrorOfCritical(f.critical)));
    }
    // -1 is not a run error but a mark for the caller: the result depends on the number of bytes
    // the call asked for, which is not known here. Each caller must replace it by kDiskFull or 0
    // before comparing.
    if (f.effect == FaultEffect::shortWrite) {
        // The cut is a write of nothing, which a short write does not shorten; standard output
        // does not look at the result.
        return role == Role::writeOutput ? -1 : 0;
    }
    // Access denied splits in two: a sharing or lock violation becomes kPermissionDenied, any
    // other refusal kPathFileAccessError. The create role does not use this split.
    const int accessDenied = IsSharingOrLockFailure(ext) ? runError::kPermissionDenied : runError::kPathFileAccessError;
    switch (role) {
        case Role::currentDirectory: return runError::kDeviceUnavailable;
        case Role::openInput:
            if (f.dosError == dosError::kPathNotFound) return runError::kPathNotFound;
            if (f.dosError == dosError::kAccessDenied) return accessDenied;
            // Too many open files also ends here, so at the input it is reported as a file that
            // was not found, while the same DOS error at the output gives kTooManyFiles.
            return runError::kFileNotFound;
        case Role::openOutputFirst:
        case Role::openOutputSecond:
            if (f.dosError == dosError::kPathNotFound) return runError::kPathNotFound;
            if (f.dosError == dosError::kAccessDenied) return accessDenied;
            // At the first open a missing output file is no failure and the run ends normally. At
            // the second open the file has already been created, so its absence is an error.
            if (f.dosError == dosError::kFileNotFound)
                return role == Role::openOutputFirst ? 0 : runError::kFileNotFound;
            return runError::kTooManyFiles;
        case Role::create:
            // Only the directory entry error is singled out. A sharing or lock violation at the
            // create gives kPathFileAccessError, unlike at an open, where it gives
            // kPermissionDenied.
            if (f.dosError == dosError::kAccessDenied) {
                return ext == extended::kCannotMakeDirectoryEntry ? runError::kTooManyFiles
                                                                  : runError::kPathFileAccessError;
            }
            if (f.dosError == dosError::kFileNotFound) return runError::kFileNotFound;
            // Path not found ends here as well as too many open files, so a create never yields
            // kPathNotFound.
            return runError::kTooManyFiles;
        case Role::closeCreated:
        case Role::read:
        case Role::writeOutput:
        // The DOS error itself does not matter for these four roles; only a sharing or lock
        // violation changes the result. A read that fails with file not found therefore still
        // gives kPathFileAccessError.
        case Role::close: return accessDenied;
        // Every DOS error of a seek gives this one code, sharing and lock violations included.
        case Role::seek: return runError::kBadRecordNumber;
        // DOS errors of these calls are let go, so the run must still end with code 0 and the
        // complete output.
        case Role::writeStdout:
        case Role::deviceInformation:
        case Role::none: return 0;
    }
    // Reached only by a value outside the enumerators, since every named role returns above.
    return 0;
}

// Builds the report up to the segment of the address and leaves the offset off, so that the sweeps
// can search for it without knowing which step failed. Tests that know the step append the offset,
// such as 00CF. The error must fit in 8 bits, or the cast changes it.
std::string ReportOf(int error) {
    const auto text = MessageText(RunErrorCode(static_cast<std::uint8_t>(error)));
    return "\r\n" + std::string(text.begin(), text.end()) + " in module SIFT_NL  at address 0B2E:";
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// A clean run supplies the list of calls, and then the program is run again for each call and each
// way of failing. Aiming by number works because a run repeats the clean one up to the call that
// fails. The checks on the clean run come first, as a wrong clean run would make every later
// expectation meaningless.
void Sweep(const SimConfig& config, bool outputExists) {
    test::FaultLoop loop(
        test::MachineWithInput(kInput, outputExists ? std::optional(kOldOutput) : std::nullopt, config));
    ASSERT_EQ(loop.Clean().exitCode, 0);
    ASSERT_EQ(loop.Clean().output, CorrectOutput());
    // Refers to the log of the clean machine, which is a different one from the machine of the
    // latest run that loop.Machine() gives.
    const std::vector<SimCall>& calls = loop.CleanMachine().Calls();
    const std::vector<Role> roles = Roles(calls);

    int runs = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (roles[i] == Role::none) continue;
        for (Failure failure : FailuresOf(calls[i].kind)) {
            // Call numbers start at 1 and the index at 0: calls[0] is struck by atCall 1.
            failure.fault.atCall = i + 1;
            int expected = ExpectedError(roles[i], failure.fault);
            if (expected == -1) {
                // A fault that accepts at least what was asked cuts nothing. A write of 0 bytes
                // with 0 accepted is not short, since 0 < 0 is false, and the run must succeed; a
                // write of 13 bytes with 1 accepted must end as disk full.
                const bool shorter = failure.fault.shortBytes < static_cast<std::int64_t>(calls[i].bytes);
                expected = shorter ? runError::kDiskFull : 0;
            }
            const std::string what = "call " + std::to_string(i + 1) + " (" +
                                     std::string(platform::sim::CallKindName(calls[i].kind)) + "), " + failure.name;
            const auto r = loop.RunWith({failure.fault});
            auto* machine = &loop.Machine();
            ++runs;

            EXPECT_EQ(r.exitCode, expected) << what;
            if (expected != 0) {
                // The report shows up in the captured text only when standard output is a file. At
                // the console the captured text must hold none, and the exit code alone tells of
                // the failure.
                EXPECT_EQ(Count(r.stdoutText, " in module SIFT_NL "), config.stdoutIs == StdStream::file ? 1u : 0u)
                    << what;
                if (config.stdoutIs == StdStream::file) {
                    EXPECT_NE(r.stdoutText.find(ReportOf(expected)), std::string::npos) << what;
                }
                const std::string summary = "Read 4 lines, wrote 3 lines, dropped 1 lines.\r\n";
                // The summary may be present if the fault strikes after it was written, but it
                // must not be the last thing in the text. The size test comes first because the
                // subtraction would wrap for a text shorter than the summary.
                EXPECT_FALSE(r.stdoutText.size() >= summary.size() &&
                             r.stdoutText.compare(r.stdoutText.size() - summary.size(), summary.size(), summary) == 0)
                    << "the run does not end as if it had succeeded: " << what;
            }
            EXPECT_EQ(machine->FileText(test::kInputPath), kInput) << what;
            // Comparing the contents would miss a rewrite with the same bytes, so the list of
            // written paths is checked too.
            EXPECT_EQ(machine->WrittenPaths().count(std::string(test::kInputPath)), 0u) << what;
            EXPECT_EQ(machine->OpenFileHandles(), 0u) << what;
            // An output file that is absent, or still holds what was there before the run, passes.
            // Without an old file the comparison is with an empty text, so an empty new file
            // passes too.
            if (r.output.has_value() && *r.output != (outputExists ? kOldOutput : std::string())) {
                const std::string correct = CorrectOutput();
                // Compares the file with as many leading bytes of the correct output. A file
                // longer than the correct output fails as well, since compare stops at the end of
                // the correct text and finds the lengths unequal.
                EXPECT_EQ(correct.compare(0, r.output->size(), *r.output), 0) << "nodelist.out is a prefix: " << what;
            }
            if (expected == 0) {
                EXPECT_EQ(r.output, CorrectOutput()) << what;
            }
        }
    }
    // Guards against a sweep that passes because it found nothing to strike. At 25 or 28 failures
    // a call, more than 300 runs need at least 11 calls with a role.
    EXPECT_GT(runs, 300);
}

TEST(FaultSweep, EveryCallOfARunWithTheOutputRedirected) { Sweep(SimConfig{}, true); }

// Here the output has to be created from nothing, and no old contents can excuse a file that is
// not a prefix of the correct one.
TEST(FaultSweep, EveryCallOfARunWithoutAnOldOutput) { Sweep(SimConfig{}, false); }

// With the console in place of a file, Sweep expects no report in the captured text but holds the
// run to the same exit codes and file contents.
TEST(FaultSweep, EveryCallOfARunAtTheConsole) {
    SimConfig console;
    console.stdoutIs = StdStream::console;
    console.stdinIs = StdStream::console;
    Sweep(console, true);
}

// A first failure ends the run; then each call the exit makes fails in turn. A failure while the exit
// closes a channel gives a second report and its own exit code; any other is let go.
TEST(FaultSweep, EveryCallOfTheExitAfterAFirstReport) {
    struct First {
        const char* name;
        CallKind kind;  // the last call of this kind in a clean run fails
        Fault fault;
        // The exit code when this fault strikes alone. It stays the exit code of the run unless a
        // second failure replaces it.
        int error;
    };
    const First firsts[] = {
        {"read refused", CallKind::readFile, Fault{0, FaultEffect::dosError, dosError::kAccessDenied, 0},
         runError::kPathFileAccessError},
        {"read fault", CallKind::readFile, Fault{0, FaultEffect::criticalError, 0, 0, 11, true}, 57},
        {"seek refused", CallKind::seekFile, Fault{0, FaultEffect::dosError, dosError::kAccessDenied, 0},
         runError::kBadRecordNumber},
    };
    test::FaultLoop loop(test::MachineWithInput(kInput, kOldOutput));
    int runs = 0;
    for (const First& first : firsts) {
        const auto at = static_cast<std::size_t>(test::LastCall(loop.CleanMachine(), test::OfKind(first.kind)));
        // The search gives 0 when no call matches. Going on with 0 would make calls[at - 1] below
        // read outside the list.
        ASSERT_NE(at, 0u) << first.name;
        Fault firstFault = first.fault;
        firstFault.atCall = at;

        // The run with the first fault alone shows which calls the exit makes. They can't be taken
        // from the clean run, which goes on differently after that point.
        const auto failed = loop.RunWith({firstFault});
        ASSERT_EQ(failed.exitCode, first.error) << first.name;
        // A copy, because loop.Machine() stands for another run after each RunWith while this list
        // is still being walked.
        const std::vector<SimCall> calls = loop.Machine().Calls();
        const std::vector<Role> roles = Roles(calls);

        // The failed call is number at and so sits at index at - 1; index at is the first call
        // made after it.
        for (std::size_t j = at; j < calls.size(); ++j) {
            if (roles[j] == Role::none) continue;
            for (Failure second : FailuresOf(calls[j].kind)) {
                second.fault.atCall = j + 1;
                int secondError = ExpectedError(roles[j], second.fault);
                if (secondError == -1) {
                    secondError =
                        second.fault.shortBytes < static_cast<std::int64_t>(calls[j].bytes) ? runError::kDiskFull : 0;
                }
                // The close right after a failed close step is the discard of that channel: a DOS
                // error there counts for nothing, a critical error is raised in place of the first.
                const bool discard =
                    calls[j].kind == CallKind::closeFile && j == at && calls[at - 1].handle == calls[j].handle;
                // These are the steps that close a channel: writing out what is left, moving to
                // the end and the close itself. Only their failures can bring a second report.
                const bool closing = roles[j] == Role::close || roles[j] == Role::writeOutput || roles[j] == Role::seek;
                std::size_t reports = 1;
                int exitCode = first.error;
                if (discard) {
                    // The second error replaces the first before anything has been reported, so
                    // there is still one report and it carries the second code.
                    if (second.fault.effect == FaultEffect::criticalError) exitCode = secondError;
                    secondError = 0;
                } else if (closing && secondError != 0) {
                    reports = 2;
                    // Both failures are reported, and the exit code is that of the later one.
                    exitCode = secondError;
                } else {
                    secondError = 0;
                }
                const std::string what = std::string(first.name) + ", then call " + std::to_string(j + 1) + " (" +
                                         std::string(platform::sim::CallKindName(calls[j].kind)) + "), " + second.name;
                const auto r = loop.RunWith({firstFault, second.fault});
                auto* machine = &loop.Machine();
                ++runs;

                EXPECT_EQ(Count(r.stdoutText, " in module SIFT_NL "), reports) << what;
                EXPECT_EQ(r.exitCode, exitCode) << what;
                EXPECT_NE(r.stdoutText.rfind(ReportOf(exitCode)), std::string::npos) << what;
                EXPECT_EQ(machine->FileText(test::kInputPath), kInput) << what;
                EXPECT_EQ(machine->OpenFileHandles(), 0u) << what;
                // Counts the closes of each handle after the first failure. The mask keeps the
                // index within the 256 counters.
                std::vector<int> closes(256, 0);
                for (std::size_t k = at; k < machine->Calls().size(); ++k) {
                    if (machine->Calls()[k].kind == CallKind::closeFile) ++closes[machine->Calls()[k].handle & 0xFF];
                }
                // A close abandoned by a critical error is done again by the handler, and only then.
                if (calls[j].kind == CallKind::closeFile && second.fault.effect == FaultEffect::criticalError) {
                    // Takes the abandoned attempt out of the count, so that its repetition is
                    // allowed but a third close of the same handle still fails the test.
                    --closes[calls[j].handle & 0xFF];
                }
                for (const int n : closes) EXPECT_LE(n, 1) << "a channel is closed at most once: " << what;
                if (r.output.has_value() && *r.output != kOldOutput) {
                    EXPECT_EQ(CorrectOutput().compare(0, r.output->size(), *r.output), 0)
                        << "nodelist.out is a prefix: " << what;
                }
            }
        }
    }
    EXPECT_GT(runs, 50);
}

// A disk that dies, or a refusal that lasts: from the nth call of a kind on, every call of that kind
// fails. The run ends with a report and the code of its last report, or succeeds when nothing it
// needed came later; it never hangs, leaves no handle open and damages nothing.
TEST(FaultSweep, EveryCallOfAKindFailingFromTheNthOn) {
    test::FaultLoop loop(test::MachineWithInput(kInput, kOldOutput));
    ASSERT_EQ(loop.Clean().exitCode, 0);
    // The last entry accepts 0 bytes, a full disk, and has a meaning only for writes; the loop
    // skips it for the other kinds.
    const Fault effects[] = {
        Fault{0, FaultEffect::criticalError, 0, 0, platform::criticalError::kWriteFault, true},
        Fault{0, FaultEffect::criticalError, 0, 0, platform::criticalError::kDriveNotReady, false},
        Fault{0, FaultEffect::dosError, dosError::kAccessDenied, 0},
        Fault{0, FaultEffect::shortWrite, 0, 0, 0, true, 0},
    };
    int runs = 0;
    for (const CallKind kind : {CallKind::openFile, CallKind::createFile, CallKind::readFile, CallKind::writeFile,
                                CallKind::seekFile, CallKind::closeFile, CallKind::getDeviceInformation}) {
        // The clean run sets how many starting points are tried for the kind. The failing run may
        // make more or fewer calls than that, so the checks below count its own calls.
        const std::uint64_t calls = loop.CleanMachine().CountOf(kind);
        for (std::uint64_t n = 1; n <= calls; ++n) {
            for (Fault fault : effects) {
                if (fault.effect == FaultEffect::shortWrite && kind != CallKind::writeFile) continue;
                // With onlyKind set, the number counts calls of that kind: for reads, 2 means the
                // second read and, as the fault lasts, each read after it.
                fault.atCall = n;
                fault.onlyKind = kind;
                fault.lasting = true;
                const std::string what = std::string(platform::sim::CallKindName(kind)) + " from the " +
                                         std::to_string(n) + "th on, effect " + std::to_string(int(fault.effect)) +
                                         " code " + std::to_string(fault.critical);
                const auto r = loop.RunWith({fault});
                auto* machine = &loop.Machine();
                ++runs;

                // Every call of the kind from the nth on was struck, but for closes of handles
                // already freed, which fail before they reach a device.
                EXPECT_GE(machine->FaultsStruck(), 1u) << what;
                // If the run makes 7 calls of the kind and the fault starts at the 3rd, at most 7
                // - 3 + 1 = 5 are struck. The unsigned subtraction can't wrap, since the run
                // repeats the clean one until its nth call of the kind.
                EXPECT_LE(machine->FaultsStruck(), machine->CountOf(kind) - n + 1) << what;
                if (kind != CallKind::closeFile) {
                    EXPECT_EQ(machine->FaultsStruck(), machine->CountOf(kind) - n + 1) << what;
                }
                EXPECT_EQ(machine->FileText(test::kInputPath), kInput) << what;
                EXPECT_EQ(machine->OpenFileHandles(), 0u) << what;
                // No expected code is worked out here, as a lasting fault can strike several
                // steps. The run is held to its own exit code instead: 0 demands the complete
                // output, any other code a report of that very error.
                if (r.exitCode == 0) {
                    EXPECT_EQ(r.output, CorrectOutput()) << what;
                } else {
                    // At least one and not exactly one, because the same lasting fault can strike
                    // again while the exit closes the channels and bring a further report.
                    EXPECT_GE(Count(r.stdoutText, " in module SIFT_NL "), 1u) << what;
                    EXPECT_NE(r.stdoutText.rfind(ReportOf(r.exitCode)), std::string::npos) << what;
                    if (r.output.has_value() && *r.output != kOldOutput) {
                        EXPECT_EQ(CorrectOutput().compare(0, r.output->size(), *r.output), 0)
                            << "nodelist.out is a prefix: " << what;
                    }
                }
            }
        }
    }
    EXPECT_GT(runs, 40);
}

// Tests the simulated machine by itself, without running the program. The sweeps with lasting
// faults rely on the counting by kind that is shown here.
TEST(SimulatedFaults, AimedByKindAndLasting) {
    auto machine = test::NewMachine();
    machine->PutFile("C:\\A", "abc");
    // The span borrows the characters of the view, so the text must outlive the call it is passed
    // to; the literals used here do.
    const auto path = [](std::string_view p) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p.data()), p.size());
    };
    // The second read fails, and every read after it; the other calls go on.
    machine->InjectFault(
        Fault{2, FaultEffect::dosError, dosError::kAccessDenied, 0, 0, true, 0, CallKind::readFile, true});
    const auto h =
        static_cast<platform::DosHandle>(machine->OpenFile(path("C:\\A"), platform::OpenAccess::readOnly).value);
    std::uint8_t byte = 0;
    EXPECT_TRUE(machine->ReadFile(h, std::span<std::uint8_t>(&byte, 1)).Ok());
    // The seeks between the reads show that a fault aimed at reads neither strikes other kinds nor
    // ends because of them.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(machine->ReadFile(h, std::span<std::uint8_t>(&byte, 1)).error, dosError::kAccessDenied) << i;
        EXPECT_TRUE(machine->SeekFile(h, platform::SeekOrigin::start, 0).Ok()) << i;
    }
    // The three refused reads count; the first read, which came before the fault took hold, does
    // not.
    EXPECT_EQ(machine->FaultsStruck(), 3u);
    EXPECT_TRUE(machine->CloseFile(h).Ok());

    // A critical error tells the handler, through the extended error, 19 + its code.
    struct Handler final : platform::CriticalErrorHandler {
        platform::Platform* dos = nullptr;
        std::uint16_t extendedSeen = 0;
        platform::CriticalErrorAction OnCriticalError(const platform::CriticalErrorInfo&) override {
            // Asked from inside the handler, while the failing call has not yet returned. The
            // sharing violation, code 13, must already read as 19 + 13 = 32 here.
            extendedSeen = dos->GetExtendedError();
            return platform::CriticalErrorAction::fail;
        }
    } handler;
    // The machine is given the address of a local object that is destroyed before the machine
    // itself, so the handler is taken out again at the end of the test.
    handler.dos = machine.get();
    (void)machine->SetCriticalErrorHandler(&handler);
    // The next open, the second of its kind.
    machine->InjectFault(Fault{2, FaultEffect::criticalError, 0, 0, platform::criticalError::kSharingViolation, true, 0,
                               CallKind::openFile, false});
    // The answer "fail" makes the call return with the general failure code, while the actual
    // cause stays readable as the extended error after the handler has returned.
    EXPECT_EQ(machine->OpenFile(path("C:\\A"), platform::OpenAccess::readOnly).error, dosError::kGeneralFailure);
    EXPECT_EQ(handler.extendedSeen, platform::extendedError::kSharingViolation);
    EXPECT_EQ(machine->GetExtendedError(), platform::extendedError::kSharingViolation);
    (void)machine->SetCriticalErrorHandler(nullptr);
}

// The failures real file systems show at the end of a write: each gives one report, leaves no
// handle open and no record behind, and nodelist.out holds what was accepted.
TEST(FaultSweep, FailuresAtTheCloseOfTheOutput) {
    struct Case {
        const char* name;
        bool shortWriteFirst;  // the disk fills at the first write of the output, then its close fails
        Fault closeFault;
        int error;
        // The offset printed after the segment in the report; it names the step of the main
        // routine that was running.
        const char* address;
    };
    // The offset shows when the failure was noticed: 00CF while a line is printed, 00E8 at the
    // close of the output. After a short write a refused close leaves disk full, 61, in force, but
    // a critical error at that close takes its place with 25.
    const Case cases[] = {
        {"short write, then a write fault at the close", true, Fault{0, FaultEffect::criticalError, 0, 0, 10, true}, 25,
         "00CF"},
        {"short write, then a refused close", true, Fault{0, FaultEffect::dosError, dosError::kAccessDenied, 0}, 61,
         "00CF"},
        {"complete write, then a refused close", false, Fault{0, FaultEffect::dosError, dosError::kAccessDenied, 0}, 75,
         "00E8"},
        {"complete write, then a write fault at the close", false, Fault{0, FaultEffect::criticalError, 0, 0, 10, true},
         25, "00E8"},
    };
    auto prepare = [] {
        auto machine = test::NewMachine();
        machine->PutFile(test::kInputPath, kInput);
        return machine;
    };
    auto clean = prepare();
    (void)test::RunProgram(*clean);
    const auto isOutputClose = [](const SimCall& c) {
        return c.kind == CallKind::closeFile && c.path == test::kOutputPath;
    };
    // The first write of the output that carries bytes (the cut before it carries none).
    const auto firstWrite = static_cast<std::size_t>(
        test::FindCall(*clean, [](const SimCall& c) { return test::IsOutputWrite(c) && c.bytes > 0; }));
    ASSERT_NE(firstWrite, 0u);
    for (const Case& c : cases) {
        // A run with the short write alone, made to find the number of the close. The clean run
        // can't give it, because the calls after a short write differ.
        auto dry = prepare();
        const Fault shortWrite{firstWrite, FaultEffect::shortWrite, 0, 0, 0, true, 20};
        if (c.shortWriteFirst) dry->InjectFault(shortWrite);
        (void)test::RunProgram(*dry);
        Fault closeFault = c.closeFault;
        closeFault.atCall = test::LastCall(*dry, [&](const SimCall& call) {
            // After a short write the close is also accepted by its handle, that of the shortened
            // write, and not only by its path. The write is number firstWrite, hence the index one
            // lower.
            return call.kind == CallKind::closeFile &&
                   (isOutputClose(call) || (c.shortWriteFirst && call.handle == dry->Calls()[firstWrite - 1].handle));
        });
        ASSERT_NE(closeFault.atCall, 0u) << c.name;

        auto machine = prepare();
        if (c.shortWriteFirst) machine->InjectFault(shortWrite);
        machine->InjectFault(closeFault);
        const auto r = test::RunProgram(*machine);
        EXPECT_EQ(r.exitCode, c.error) << c.name;
        EXPECT_EQ(Count(r.stdoutText, " in module SIFT_NL "), 1u) << c.name << ": " << test::Escaped(r.stdoutText);
        EXPECT_NE(r.stdoutText.find(ReportOf(c.error) + c.address), std::string::npos)
            << c.name << ": " << test::Escaped(r.stdoutText);
        EXPECT_EQ(machine->OpenFileHandles(), 0u) << c.name;
        // A complete write is followed by one seek when the output is closed. A channel discarded
        // after the short write must not be seeked at all, so the count falls to 0.
        EXPECT_EQ(machine->CountOf(CallKind::seekFile), c.shortWriteFirst ? 0u : 1u)
            << "the exit touches no discarded channel: " << c.name;
        // The 20 accepted bytes are the first line with its line end, 13 bytes, and 7 bytes of the
        // long line.
        EXPECT_EQ(r.output, c.shortWriteFirst ? CorrectOutput().substr(0, 20) : CorrectOutput()) << c.name;
        EXPECT_EQ(machine->FileText(test::kInputPath), kInput) << c.name;
    }
}

// A write of the output that fails, and would fail again: the block is spent, so the exit does not
// write it a second time and the run gives one report.
TEST(FaultSweep, ABlockWhoseWriteFailedIsNotWrittenAgain) {
    struct Case {
        const char* name;
        Fault fault;
        int error;
    };
    const Case cases[] = {
        {"refused", Fault{0, FaultEffect::dosError, dosError::kAccessDenied, 0}, 75},
        {"write fault", Fault{0, FaultEffect::criticalError, 0, 0, platform::criticalError::kWriteFault, true}, 25},
    };
    auto clean = test::NewMachine();
    clean->PutFile(test::kInputPath, kInput);
    (void)test::RunProgram(*clean);
    const std::uint64_t firstBlock =
        test::FindCall(*clean, [](const SimCall& c) { return test::IsOutputWrite(c) && c.bytes > 0; });
    ASSERT_NE(firstBlock, 0u);
    for (const Case& c : cases) {
        Fault fault = c.fault;
        // From the first block on, every write fails; a fault aimed by kind counts calls of its kind.
        fault.atCall = 0;
        // Turns a position among all calls into a position among the writes. If the first block
        // were call 9 and one other write came before it, atCall would be 2.
        for (std::size_t i = 0; i < firstBlock; ++i) {
            if (clean->Calls()[i].kind == CallKind::writeFile) ++fault.atCall;
        }
        fault.onlyKind = CallKind::writeFile;
        fault.lasting = true;
        auto machine = test::NewMachine();
        machine->PutFile(test::kInputPath, kInput);
        machine->InjectFault(fault);
        const auto r = test::RunProgram(*machine);
        EXPECT_EQ(r.exitCode, c.error) << c.name;
        EXPECT_EQ(Count(r.stdoutText, " in module SIFT_NL "), 1u) << c.name << ": " << test::Escaped(r.stdoutText);
        // The fault lasts and is aimed at writes of any handle, so every further write call would
        // raise this count. Exactly 1 shows that the failed block was not tried again.
        EXPECT_EQ(machine->FaultsStruck(), 1u) << "the failed block is not written again: " << c.name;
        // The file must exist and be empty: it was created, but none of its first block was
        // accepted. A missing file would not compare equal.
        EXPECT_EQ(r.output, "") << c.name;
        EXPECT_EQ(machine->OpenFileHandles(), 0u) << c.name;
    }
}

// Each step of the main routine that can fail names its own place in the report.
TEST(FaultSweep, EveryReportAddressOfTheMainRoutine) {
    struct Case {
        const char* step;
        // Some of these predicates hold references to isInput and isOutput, so the table must not
        // outlive those two.
        std::function<bool(const SimCall&)> call;
        // Which matching call is struck, counted from 1. The first read belongs to the test for
        // the end and the second to the reading of a line, so the same fault must be reported at
        // 005A and at 006B.
        int nth;
        Fault fault;
        int error;
        const char* address;
    };
    const auto isInput = [](const SimCall& c) { return c.path == test::kInputPath; };
    const auto isOutput = [](const SimCall& c) { return c.path == test::kOutputPath; };
    const Fault refused{0, FaultEffect::dosError, dosError::kAccessDenied, 0};
    const Case cases[] = {
        {"open the input", [&](const SimCall& c) { return c.kind == CallKind::openFile && isInput(c); }, 1,
         Fault{0, FaultEffect::dosError, dosError::kFileNotFound, 0}, 53, "0034"},
        {"open the output", [&](const SimCall& c) { return c.kind == CallKind::openFile && isOutput(c); }, 1, refused,
         75, "0046"},
        {"test for the end", test::OfKind(CallKind::readFile), 1, refused, 75, "005A"},
        {"read a line", test::OfKind(CallKind::readFile), 2, refused, 75, "006B"},
        {"print a kept line", [](const SimCall& c) { return test::IsOutputWrite(c) && c.bytes > 0; }, 1, refused, 75,
         "00CF"},
        {"close the input", [&](const SimCall& c) { return c.kind == CallKind::closeFile && isInput(c); }, 1, refused,
         75, "00DE"},
        {"close the output: the move to its end", test::OfKind(CallKind::seekFile), 1, refused, 63, "00E8"},
        {"close the output", [&](const SimCall& c) { return c.kind == CallKind::closeFile && isOutput(c); }, 1, refused,
         75, "00E8"},
    };
    auto prepare = [] {
        auto machine = test::NewMachine();
        machine->PutFile(test::kInputPath, kInput);
        // With an old file in place, the refusal strikes an open of the output that succeeds in
        // the clean run.
        machine->PutFile(test::kOutputPath, kOldOutput);
        return machine;
    };
    auto clean = prepare();
    (void)test::RunProgram(*clean);
    for (const Case& c : cases) {
        Fault fault = c.fault;
        fault.atCall = test::FindCall(*clean, c.call, 0, c.nth);
        ASSERT_NE(fault.atCall, 0u) << c.step;
        auto machine = prepare();
        machine->InjectFault(fault);
        const auto r = test::RunProgram(*machine);
        EXPECT_EQ(r.exitCode, c.error) << c.step;
        // The line end is part of the text searched for, so the offset must be the last thing on
        // the report's line.
        EXPECT_NE(r.stdoutText.find(ReportOf(c.error) + c.address + "\r\n"), std::string::npos)
            << c.step << ": " << test::Escaped(r.stdoutText);
    }
}

TEST(CriticalErrorHandler, TheTableInItsOrder) {
    struct Case {
        std::uint8_t code;
        bool disk;
        bool sharing;
        int expected;
    };
    // The first row fixes the order of the tests: code 10 on a disk gives 70 when sharing is
    // involved and 25 when it is not, so sharing is decided before the code is looked at. Codes 3
    // and 11 show the result for codes without an entry of their own, 57.
    const Case cases[] = {
        {10, true, true, 70},  {0, true, false, 70},  {0, false, false, 70}, {1, true, false, 68},
        {9, false, false, 27}, {10, true, false, 25}, {2, true, false, 71},  {7, true, false, 72},
        {2, false, false, 24}, {7, false, false, 57}, {11, true, false, 57}, {3, true, false, 57},
    };
    for (const auto& c : cases) {
        const platform::CriticalErrorInfo info{c.code, c.disk, static_cast<std::uint16_t>(c.disk ? 0 : 0x8000)};
        EXPECT_EQ(CriticalErrorToRunError(info, c.sharing), c.expected)
            << int(c.code) << (c.disk ? " disk" : " device");
    }
    // A device header with bit 7 set counts as a disk.
    EXPECT_EQ(CriticalErrorToRunError({2, false, 0x0080}, false), 71);
}

// Two faults are placed on neighbouring calls. The second may strike the reset and must leave no
// trace in the result: the exit code is 70, from the write-protected disk, and not the 71 of a
// drive that is not ready.
TEST(CriticalErrorHandler, WriteProtectedDiskResetsTheDiskAndIgnoresAnErrorDuringTheReset) {
    test::FaultLoop loop(test::MachineWithInput(kInput));
    const auto firstOutputWrite = static_cast<std::size_t>(test::FindCall(loop.CleanMachine(), test::IsOutputWrite));
    // The reset is the next call: a critical error there is let go.
    const auto r = loop.RunWith(
        {Fault{firstOutputWrite, FaultEffect::criticalError, 0, 0, platform::criticalError::kWriteProtected, true},
         Fault{firstOutputWrite + 1, FaultEffect::criticalError, 0, 0, platform::criticalError::kDriveNotReady, true}});
    auto* machine = &loop.Machine();
    // One reset and no more, so the reset that failed is not tried again.
    EXPECT_EQ(machine->CountOf(CallKind::resetDisk), 1u);
    // The index equals the number of the write because indexes start at 0; it is the call directly
    // after that write.
    EXPECT_EQ(machine->Calls()[firstOutputWrite].kind, CallKind::resetDisk);
    EXPECT_EQ(r.exitCode, 70);
    EXPECT_NE(r.stdoutText.find(ReportOf(70)), std::string::npos);
}

}  // namespace
}  // namespace sift
