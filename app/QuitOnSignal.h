#pragma once

// Makes SIGTERM and SIGINT end the program the way closing the main window does: the event loop
// returns and everything is torn down normally. Only the first of them is handled so: once one
// has come, either takes its default action again, so that a second ends a shutdown that hangs.
void QuitOnTerminationSignals();
