#pragma once
// How the process ends once the window is gone. A download may still run on its detached
// worker, inside libcurl or OpenSSL; the libraries' exit-time clean-up (atexit handlers,
// static destructors, shared-library finalisers) would tear their state down under it.

namespace app {

// Flushes standard output and standard error, then ends the process with `status` without
// running any exit-time clean-up. Safe at any moment of a download on another thread.
[[noreturn]] void end_process(int status);

}  // namespace app
