/*
 * Carries one pass from the input channel to the output channel and sums it up from two running
 * counts. Each turn of the loop first lets the bulk engine take what it can, then handles one
 * line, or the end of the input, itself. run.step moves ahead of the calls it covers, so an error
 * raised in them is reported at their place.
 */
#include "filter/FilterRun.h"

#include "filter/BulkLines.h"
#include "filter/TextOps.h"

namespace sift {
namespace {

// The decimal text of a count: its digits, "-" in front when negative, no blank.
TextValue DecimalText(StringStore& store, LineCount count) {
    // FormatInteger leaves a blank where a minus would stand: 42 comes back as " 42" and is
    // trimmed to "42".
    return TrimLeadingBlanks(store, FormatInteger(store, count));
}

}  // namespace

void PrintDropMessage(StringStore& store, PrintedOutput& out, LineCount lineNumber) {
    PrintLine(out, JoinText(store, ConstantText("Dropped line "), DecimalText(store, lineNumber)));
}

void FilterRun(FilterRunState& run, StringStore& store, TextFiles& files, PrintedOutput& out) {
    const TextValue inputName = ConstantText("nodelist.199");
    const TextValue outputName = ConstantText("nodelist.out");
    const TextValue dropKey = ConstantText(kDropKey);

    run.step = MainStep::clearScreen;
    ClearScreen(out);
    run.step = MainStep::printWorking;
    PrintLine(out, ConstantText("Working..."));

    // The output is opened only once the input has opened, so a missing input leaves it alone.
    run.step = MainStep::openInput;
    OpenChannel(files, inputName, kInputChannel, ChannelMode::input);
    run.step = MainStep::openOutput;
    OpenChannel(files, outputName, kOutputChannel, ChannelMode::output);

    run.linesRead = 0;
    run.linesDropped = 0;
    const bool bulk = run.bulkLines;
    for (;;) {
        if (bulk) RunBulkLines(run, store, files, out);
        run.step = MainStep::testEnd;
        if (AtEndOfFile(files, kInputChannel) == -1) break;
        run.step = MainStep::readLine;
        store.StoreInto(run.currentLine, ReadLine(files, kInputChannel));
        // Counted before the test, so the first line is number 1 in its drop message.
        ++run.linesRead;

        run.step = MainStep::testLine;
        const TextValue line = store.ValueOf(run.currentLine);
        // The search runs on a folded temporary, so "voxle" matches too, while the variable keeps
        // the line's own letter case for the output.
        if (FindText(store, FoldUpper(store, line), dropKey) != 0) {
            ++run.linesDropped;
            run.step = MainStep::printDropped;
            PrintDropMessage(store, out, run.linesRead);
        } else {
            run.step = MainStep::selectOutput;
            SelectOutputChannel(out, kOutputChannel);
            run.step = MainStep::printKept;
            PrintLine(out, store.ValueOf(run.currentLine));
        }
    }

    run.step = MainStep::closeInput;
    // A failure to close ends the pass before linesWritten is set or the summary printed.
    CloseChannel(files, kInputChannel);
    run.step = MainStep::closeOutput;
    CloseChannel(files, kOutputChannel);

    // Derived, not counted: every line read is either written or dropped.
    run.linesWritten = run.linesRead - run.linesDropped;
    run.step = MainStep::summary;
    // With 10 lines read and 3 dropped: "Read 10 lines, wrote 7 lines, dropped 3 lines." Each join
    // releases the temporaries it is given, so they do not pile up.
    TextValue summary = JoinText(store, ConstantText("Read "), DecimalText(store, run.linesRead));
    summary = JoinText(store, summary, ConstantText(" lines, wrote "));
    summary = JoinText(store, summary, DecimalText(store, run.linesWritten));
    summary = JoinText(store, summary, ConstantText(" lines, dropped "));
    summary = JoinText(store, summary, DecimalText(store, run.linesDropped));
    summary = JoinText(store, summary, ConstantText(" lines."));
    run.step = MainStep::printSummary;
    PrintLine(out, summary);
    run.step = MainStep::end;
}

}  // namespace sift
