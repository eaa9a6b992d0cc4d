#include "faultbox/faultbox.h"

namespace faultbox {

int run(textdisplay::Console& console, Run& state) {
    console.blinkOff();
    state.colours = coloursFor(console.isColourDisplay());

    state.startRow = captureStartRow(console);
    state.capturedLines = captureRows(console, state.startRow);
    state.saved = appendLines(state.directory + "/" + kErrorFile, state.capturedLines);

    state.modelName = chooseModel(state.directory);

    // Without a terminal nobody sees the box: the texts go out as lines.
    if (!console.isTerminal()) console.write(plainWarning(state));
    showWarning(console, state);

    console.flushKeyboard();
    console.waitForKey();
    console.clear(state.colours.clearForeground, state.colours.clearBackground);
    // The cursor was hidden only while the box was up.
    console.showCursor();
    return state.saved ? 0 : 1;
}

}  // namespace faultbox
