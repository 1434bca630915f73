// The signals that end a run while files are being written.
//
// The text layer installs no signal handler and changes no signal's action by itself: a
// program that links it keeps the actions it sets, and a signal that ends it while a file is
// being replaced leaves that file's temporary file beside it (the file itself keeps its former
// content; see open_unit in units.h). A program that wants the layer's own handling calls
// handle_run_end_signals() once, before it connects files; occgen does so first thing.
#pragma once

namespace textio {

// Sets the actions of these signals, each only where it is the default action (a signal that
// the process inherited as ignored, as under nohup, stays ignored):
// - SIGHUP, SIGINT, SIGQUIT and SIGTERM get a handler that removes the temporary files of the
//   replacements under way, then lets the signal end the process with its default action, so
//   that the exit status still names the signal. The handler may run on any thread.
// - SIGPIPE and SIGXFSZ are ignored. A write to a pipe or FIFO whose reader has gone, or one
//   beyond the file-size limit (ulimit -f), then fails with its platform error (EPIPE, EFBIG),
//   and the run ends with the fatal report and exit status 127, its temporary files removed,
//   instead of being killed without a word.
// SIGKILL cannot be handled: it leaves a replacement's temporary file behind.
void handle_run_end_signals();

}  // namespace textio
