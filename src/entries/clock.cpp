// The native side's only clock. It paces the search's progress line, which
// shows nothing of the answer: every phase whose result reaches the answer
// is budgeted by its work (R/budget.R holds the R side's clock and the
// user's cap).
#include <chrono>

#include "entries.h"

namespace quorvane {

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace quorvane
