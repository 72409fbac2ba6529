// Ctrl-C (SIGINT) and SIGTERM held back while a tool does what must not
// stop half way, as flash tools do: a flash write that stopped in the middle
// of a region leaves firmware that may not start, and a board state that was
// not saved loses what the run wrote. A signal that comes in the meantime
// waits, and ends the run as it would have, once the tool lets it.
#pragma once

#include <string>

namespace vexatools {

// From now on SIGINT and SIGTERM wait. `notice` goes to standard error when
// that is a terminal (a person who might press Ctrl-C is watching).
void HoldInterrupts(const std::string& notice);
// Lets a held signal through: a signal that came while they were held ends
// the process now, the way it would have then. Without a hold, nothing.
void ReleaseInterrupts();

}  // namespace vexatools
