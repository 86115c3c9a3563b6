// Leaving in the browser: a page gets no signals and has no threads to watch them from, so the
// watch does nothing; the programs end through their own exits, and closing the tab ends them.
#include "platform/runner/quit_watch.h"

namespace zembrot {

class QuitWatch::Source {};

QuitWatch::QuitWatch(Machine& machine, const char* program)
    : machine_(machine), program_(program) {}

QuitWatch::~QuitWatch() = default;

void QuitWatch::disarm() {}

}  // namespace zembrot
