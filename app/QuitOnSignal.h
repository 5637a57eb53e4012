#pragma once

// [s] from a termination signal to the end of the process at the latest: long enough for an
// orderly end with the sanitizers' leak check, short enough that one signal is all it takes.
inline constexpr unsigned kShutdownGraceSeconds = 4;

// Makes SIGTERM, SIGINT and SIGHUP end the program the way closing the main window does: the
// event loop returns and everything is torn down normally. Only the first of them is handled so:
// once one has come, each takes its default action again, so that a second ends a shutdown that
// hangs, and an event loop that cannot hear of the first (blocked in a call that never returns)
// or a shutdown that outlasts kShutdownGraceSeconds ends as the first signal's default action
// would have ended it.
void QuitOnTerminationSignals();
